#pragma once
// Fixed texts of the main window and the splash window.

namespace mirrel::app::qt {

inline constexpr const char* kThanksLine =
    "Thank you for using my tools, built for the community of artists and modders.";
// Where to report problems; addressed to no person.
inline constexpr const char* kProblemReportLine =
    "Please report problems and crashes through the project's issue tracker.";
inline constexpr const char* kNoWarrantyLine =
    "This software is provided \"as-is\", without warranty of any kind.";

}  // namespace mirrel::app::qt
