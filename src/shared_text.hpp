#pragma once
// Text that many records hold without a copy each: a view into storage that the text keeps alive.
// The assets of one index file view their names in one block of that file's texts, so a load of
// hundreds of thousands of assets makes no allocation per name.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace doom {

class SharedText {
public:
    SharedText() = default;
    // An owned copy, for texts made one at a time.
    SharedText(std::string_view text);
    SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
    SharedText(const char* text) : SharedText(std::string_view(text)) {}
    // `view` lies in storage that `owner` keeps alive.
    SharedText(std::shared_ptr<const void> owner, std::string_view view)
        : owner_(std::move(owner)), view_(view) {}

    std::string_view view() const { return view_; }
    operator std::string_view() const { return view_; }
    std::string str() const { return std::string(view_); }

    const char* data() const { return view_.data(); }
    std::size_t size() const { return view_.size(); }
    bool empty() const { return view_.empty(); }
    auto begin() const { return view_.begin(); }
    auto end() const { return view_.end(); }
    char front() const { return view_.front(); }
    char back() const { return view_.back(); }
    std::size_t find(char c, std::size_t at = 0) const { return view_.find(c, at); }
    std::size_t find(std::string_view s, std::size_t at = 0) const { return view_.find(s, at); }
    std::string_view substr(std::size_t at, std::size_t n = std::string_view::npos) const {
        return view_.substr(at, n);
    }
    bool starts_with(std::string_view s) const { return view_.starts_with(s); }
    bool ends_with(std::string_view s) const { return view_.ends_with(s); }

    friend bool operator==(const SharedText& a, std::string_view b) { return a.view_ == b; }
    friend auto operator<=>(const SharedText& a, std::string_view b) { return a.view_ <=> b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text);

private:
    std::shared_ptr<const void> owner_;
    std::string_view view_;
};

}  // namespace doom
