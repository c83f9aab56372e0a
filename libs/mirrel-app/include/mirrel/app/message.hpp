/*
 * Defines the message tree the GUI thread dispatches on. The top-level Message either carries
 * results from background jobs (load results, export progress, preview results tagged with a
 * request id) or wraps one window's own message type, which in turn wraps the messages of its
 * parts. A viewport drag, for example, travels as Message::MainWindow holding
 * MainWindowMessage::Body, then AssetListMessage::Preview, PreviewMessage::Viewport and finally
 * ViewportMessage::MouseDrag. Every level has the same shape: a default constructor that builds
 * the variant's first case, and a converting constructor that accepts any case struct directly.
 * MovedPreviewData is the one type with its own copy rule: a copy of a preview becomes "not
 * previewable", so decoded data only travels by moves.
 */
#pragma once
// Every message the GUI thread handles, as nested variants. Widgets, window events and jobs all
// speak these; the update functions turn them into state changes and commands.
//
// Each message is a struct holding `value`, a std::variant of its nested case structs, so it can
// be forward-declared where only a handle to it is needed (the controller channel).

#include "mirrel/app/asset_manager.hpp"
#include "mirrel/app/controller.hpp"
#include "mirrel/app/preview_data.hpp"
#include "mirrel/app/settings.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace mirrel::app {

using WindowId = std::uint64_t;
using WidgetId = std::uint64_t;

struct Point {
    float x = 0.0f;
    float y = 0.0f;
};

// Position and size in floats. ViewportState starts with all four values infinite, so the first
// real layout always compares unequal.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// A scroll offset on one axis, either in pixels or as a fraction of the scrollable range.
struct ScrollOffset {
    float value = 0.0f;
    bool relative = false;
};

// What ListEvent::Scrolled reports: the offset on both axes, the visible bounds and the bounds of
// the whole scrolled content.
struct ScrollViewport {
    ScrollOffset offset_x;
    ScrollOffset offset_y;
    Rect bounds;
    Rect content_bounds;
};

// Other covers any named key outside the navigation keys listed. Character keys have no NamedKey
// at all and are identified by their text instead.
enum class NamedKey : std::uint8_t { ArrowUp, ArrowDown, ArrowLeft, ArrowRight, PageUp, PageDown, Home, End, Other };

// The window events the event filter lets through to the updates.
struct WindowEvent {
    struct Opened {};
    struct KeyPressed {
        std::optional<NamedKey> named;  // absent for character keys
        std::string text;               // UTF-8 text of a character key
        std::uint32_t modifiers = 0;  // bits of Modifiers (app.hpp)
    };
    // Has the same fields as KeyPressed, so press and release can be matched by key and modifiers.
    struct KeyReleased {
        std::optional<NamedKey> named;
        std::string text;
        std::uint32_t modifiers = 0;
    };
    struct ModifiersChanged {
        std::uint32_t modifiers = 0;
    };
    struct Closed {};
    struct FileDropped {
        std::filesystem::path path;
    };

    // Opened comes first so that a default event needs no member initialisers of the nested
    // cases, which are not usable until the enclosing struct is complete.
    using Value = std::variant<Opened, KeyPressed, KeyReleased, ModifiersChanged, Closed, FileDropped>;
    Value value;

    WindowEvent() = default;
    // The constraint excludes WindowEvent itself, so copies and moves still use the implicit
    // special members rather than this template. It also admits only types the variant accepts;
    // for example, WindowEvent{WindowEvent::Closed{}} stores Closed. Every message type below
    // repeats this pattern.
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, WindowEvent> && std::is_constructible_v<Value, T &&>)
    WindowEvent(T&& v) : value(std::forward<T>(v)) {}
};

enum class MouseButtonKind : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

struct MouseButton {
    MouseButtonKind kind = MouseButtonKind::Left;
    std::uint16_t other = 0;  // the button number when kind is Other
};

struct ViewportMessage {
    struct Resize {
        Rect bounds;
    };
    struct FrameRendered {
        // The rendered image is shared by pointer, so storing it as ViewportState::frame does not
        // copy the pixels. requested is the time the frame was asked for; the state compares it
        // with pending_since to tell whether a newer change still waits for a frame.
        std::shared_ptr<const RgbaImage> frame;
        std::chrono::steady_clock::time_point requested;
    };
    struct ResetView {};
    struct ToggleGrid {};
    struct ToggleBones {};
    struct ToggleWireframe {};
    struct ToggleShaded {};
    struct CycleImage {};
    struct Wheel {
        float amount = 0.0f;
    };
    struct MouseDrag {
        std::optional<MouseButton> button;
        float delta_x = 0.0f;
        float delta_y = 0.0f;
        // Uses the same modifier bits as the key events.
        std::uint32_t modifiers = 0;
    };

    using Value = std::variant<Resize, FrameRendered, ResetView, ToggleGrid, ToggleBones, ToggleWireframe,
                               ToggleShaded, CycleImage, Wheel, MouseDrag>;
    // A default-built ViewportMessage holds Resize with an all-zero rectangle.
    Value value;

    ViewportMessage() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, ViewportMessage> && std::is_constructible_v<Value, T &&>)
    ViewportMessage(T&& v) : value(std::forward<T>(v)) {}
};

// Preview data is moved, never duplicated: a copy of a message carrying it carries "not
// previewable" instead, so keeping a message around never doubles a decoded image or model.
struct MovedPreviewData {
    PreviewData data;

    MovedPreviewData() = default;
    explicit MovedPreviewData(PreviewData d) : data(std::move(d)) {}
    // A copy always yields NotPreviewable, whatever the source holds, and the source keeps its
    // data. So when a containing variant is copied, the payload survives only in the original.
    MovedPreviewData(const MovedPreviewData&) : data{PreviewData::NotPreviewable{}} {}
    // Moves are defaulted and noexcept, so the data moves whole, and containers that relocate
    // their elements move them instead of falling back to the degrading copy.
    MovedPreviewData(MovedPreviewData&&) noexcept = default;
    // Assigning from a copy discards this object's own data and leaves NotPreviewable.
    // Self-assignment is skipped, so an object assigned to itself keeps its data.
    MovedPreviewData& operator=(const MovedPreviewData& other) {
        if (this != &other) {
            data = PreviewData{PreviewData::NotPreviewable{}};
        }
        return *this;
    }
    MovedPreviewData& operator=(MovedPreviewData&&) noexcept = default;
};

struct PreviewMessage {
    struct ShowViewportTab {};
    struct Viewport {
        ViewportMessage message;
    };
    struct ShowTextTab {};
    struct TextEditorAction {
        std::uint32_t action = 0;
    };
    struct ShowBinaryTab {};
    struct PreviewLoaded {
        // The decoded preview arrives here by move; copying this message would hand the panel
        // NotPreviewable instead.
        MovedPreviewData data;
    };
    struct PreviewSelection {};
    struct RefreshSettings {};

    using Value = std::variant<ShowViewportTab, Viewport, ShowTextTab, TextEditorAction, ShowBinaryTab, PreviewLoaded,
                               PreviewSelection, RefreshSettings>;
    Value value;

    PreviewMessage() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, PreviewMessage> && std::is_constructible_v<Value, T &&>)
    PreviewMessage(T&& v) : value(std::forward<T>(v)) {}
};

// Input from the asset list widget. Row events carry a 64-bit row index and column events a header
// column index; the remaining cases are navigation without an argument.
struct ListEvent {
    struct RowClicked {};
    struct Scrolled {
        ScrollViewport viewport;
    };
    struct Reset {};
    struct RowPressed {
        std::uint64_t row = 0;
    };
    struct RowDoubleClicked {
        std::uint64_t row = 0;
    };
    // One column's resize is reported as three separate cases: started, resized by delta, and
    // ended.
    struct ColumnResized {
        std::size_t column = 0;
        float delta = 0.0f;
    };
    struct ColumnResizeStarted {
        std::size_t column = 0;
    };
    struct ColumnResizeEnded {
        std::size_t column = 0;
    };
    struct HeaderPressed {
        std::size_t column = 0;
    };
    struct SelectPrevious {};
    struct SelectNext {};
    struct PageUp {};
    struct PageDown {};

    using Value = std::variant<RowClicked, Scrolled, Reset, RowPressed, RowDoubleClicked, ColumnResized,
                               ColumnResizeStarted, ColumnResizeEnded, HeaderPressed, SelectPrevious, SelectNext, PageUp,
                               PageDown>;
    Value value;

    ListEvent() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, ListEvent> && std::is_constructible_v<Value, T &&>)
    ListEvent(T&& v) : value(std::forward<T>(v)) {}
};

// Messages for the body that lists assets and holds a preview panel. PreviewWindowMessage::Body
// reuses this type, so the separate preview window is driven by the same cases.
struct AssetListMessage {
    struct Preview {
        PreviewMessage message;
    };
    struct TogglePreview {};
    struct ShowPreviewPanel {};
    struct PopOutPreview {};
    struct List {
        ListEvent event;
    };

    using Value = std::variant<Preview, TogglePreview, ShowPreviewPanel, PopOutPreview, List>;
    Value value;

    AssetListMessage() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, AssetListMessage> && std::is_constructible_v<Value, T &&>)
    AssetListMessage(T&& v) : value(std::forward<T>(v)) {}
};

struct HeaderMessage {
    struct OpenDonateLink {};
    struct ToggleAbout {};
    struct ToggleSettings {};
    struct GameIconLoaded {
        // Absent when no icon was produced. A present image has its corners rounded (icon.hpp)
        // before the header shows it.
        std::optional<RgbaImage> icon;
    };

    using Value = std::variant<OpenDonateLink, ToggleAbout, ToggleSettings, GameIconLoaded>;
    Value value;

    HeaderMessage() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, HeaderMessage> && std::is_constructible_v<Value, T &&>)
    HeaderMessage(T&& v) : value(std::forward<T>(v)) {}
};

struct SearchMessage {
    struct Input {
        std::string text;
    };
    struct Clear {};
    struct Submit {};
    struct Focus {};

    using Value = std::variant<Input, Clear, Submit, Focus>;
    Value value;

    SearchMessage() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, SearchMessage> && std::is_constructible_v<Value, T &&>)
    SearchMessage(T&& v) : value(std::forward<T>(v)) {}
};

// The values are set explicitly, so each button keeps its number even if the cases are reordered.
enum class ActionButton : std::uint8_t { LoadGame = 0, LoadFile = 1, ExportSelected = 2, ExportAll = 3, Cancel = 4 };

enum class SettingsTab : std::uint8_t { General, Models, Images, Animations, Preview, Advanced };

struct SettingsMessage {
    struct Save {
        // Carries the whole record, matching the rule that settings are written whole after every
        // change.
        Settings settings;
    };
    struct BrowseExportDirectory {};
    struct OpenExportDirectory {};
    struct OpenConfigFolder {};
    struct ApplyCustomScale {};
    struct CustomScaleInput {
        std::string text;
    };
    struct SelectSettingsTab {
        SettingsTab tab = SettingsTab::General;
    };

    using Value = std::variant<Save, BrowseExportDirectory, OpenExportDirectory, OpenConfigFolder, ApplyCustomScale,
                               CustomScaleInput, SelectSettingsTab>;
    Value value;

    SettingsMessage() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, SettingsMessage> && std::is_constructible_v<Value, T &&>)
    SettingsMessage(T&& v) : value(std::forward<T>(v)) {}
};

struct MainWindowMessage {
    struct Event {
        WindowEvent event;
    };
    struct SplashFinished {};
    struct Header {
        HeaderMessage message;
    };
    struct Search {
        SearchMessage message;
    };
    struct Body {
        AssetListMessage message;
    };
    struct Action {
        // Defaults to LoadFile, not the enum's first value LoadGame, so a default-built Action
        // never means LoadGame.
        ActionButton button = ActionButton::LoadFile;
    };
    // Inside MainWindowMessage this name hides the Settings record. SettingsMessage::Save,
    // declared outside this struct, still names the record.
    struct Settings {
        SettingsMessage message;
    };
    struct OpenFileDialog {};
    struct OpenExportDirectoryDialog {};
    struct ShowMessage {
        std::string text;
    };

    using Value = std::variant<Event, SplashFinished, Header, Search, Body, Action, Settings, OpenFileDialog,
                               OpenExportDirectoryDialog, ShowMessage>;
    // The first case, Event, is the default; it holds a default WindowEvent, which is Opened.
    Value value;

    MainWindowMessage() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, MainWindowMessage> && std::is_constructible_v<Value, T &&>)
    MainWindowMessage(T&& v) : value(std::forward<T>(v)) {}
};

struct SplashMessage {
    struct Event {
        WindowEvent event;
    };
    struct Finished {};
    struct OpenWebsite {};

    using Value = std::variant<Event, Finished, OpenWebsite>;
    Value value;

    SplashMessage() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, SplashMessage> && std::is_constructible_v<Value, T &&>)
    SplashMessage(T&& v) : value(std::forward<T>(v)) {}
};

// A message of the separate preview window: one of its window events, or a message for its body.
struct PreviewWindowMessage {
    struct Event {
        WindowEvent event;
    };
    struct Body {
        AssetListMessage message;
    };

    using Value = std::variant<Event, Body>;
    Value value;

    PreviewWindowMessage() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, PreviewWindowMessage> && std::is_constructible_v<Value, T &&>)
    PreviewWindowMessage(T&& v) : value(std::forward<T>(v)) {}
};

// The root message. Window-specific cases wrap the messages above, while result cases come from
// jobs through the ControllerChannel.
struct Message {
    struct Noop {};
    struct Event {
        WindowId window = 0;
        WindowEvent event;
    };
    struct WindowOpened {
        WindowId window = 0;
    };
    struct ControllerReady {
        // Optional, so Message stays default-constructible even if ControllerSender is not.
        std::optional<ControllerSender> sender;
    };
    struct Splash {
        SplashMessage message;
    };
    struct MainWindow {
        MainWindowMessage message;
    };
    struct Preview {
        PreviewMessage message;
    };
    struct PreviewWindow {
        PreviewWindowMessage message;
    };
    // error and paths are independent optionals: the type allows both, either or neither to be
    // present.
    struct LoadResult {
        std::optional<std::string> error;
        std::optional<std::vector<std::filesystem::path>> paths;
    };
    struct ExportProgress {
        std::uint32_t percent = 0;
        // percent is an unbounded 32-bit value here, and finished is a separate flag, so
        // completion does not rely on percent reaching any particular number.
        bool finished = false;
    };
    struct PreviewResult {
        MovedPreviewData data;
        // Lets a result be matched against the request that asked for it. The decoded data moves
        // along with the message like PreviewLoaded's.
        std::uint64_t request_id = 0;
    };
    struct OpenPreviewWindow {};
    struct PreviewWindowClosed {};
    struct ShowPreview {};
    struct PreviewSelected {};
    struct PreviewAsset {
        std::uint64_t row = 0;
        bool raw = false;
    };
    struct ExportAsset {
        std::uint64_t row = 0;
    };
    struct ExportSelected {};
    struct ExportAll {};
    struct CancelExport {};
    struct ExportDirectorySelected {
        std::filesystem::path folder;
    };
    struct CopyColumn {
        std::uint64_t row = 0;
        std::size_t column = 0;
    };
    struct LoadFiles {
        std::vector<std::filesystem::path> paths;
    };
    struct DroppedFiles {};
    struct LoadLastFiles {};
    struct LoadGame {};
    struct SortColumn {
        // Optional; a message can arrive with no column at all.
        std::optional<std::size_t> column;
    };
    struct ReloadPending {};

    using Value =
        std::variant<Noop, Event, WindowOpened, ControllerReady, Splash, MainWindow, Preview, PreviewWindow, LoadResult,
                     ExportProgress, PreviewResult, OpenPreviewWindow, PreviewWindowClosed, ShowPreview,
                     PreviewSelected, PreviewAsset, ExportAsset, ExportSelected, ExportAll, CancelExport,
                     ExportDirectorySelected, CopyColumn, LoadFiles, DroppedFiles, LoadLastFiles, LoadGame, SortColumn,
                     ReloadPending>;
    Value value;

    // A default-built Message holds Noop, the first case of the variant.
    Message() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, Message> && std::is_constructible_v<Value, T &&>)
    Message(T&& v) : value(std::forward<T>(v)) {}
};

// The queue from background jobs to the GUI thread, both ends as make_channel<Message>() gives them.
using ControllerChannel = std::pair<ControllerSender, ControllerReceiver>;

}  // namespace mirrel::app
