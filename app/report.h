// The failure report shown when an exception leaves the command.
#pragma once

#include <string>

namespace app {

inline constexpr const char* kReportTitle = "Erreur d'application";

// "Exception <class> dans le module <module> à <address>.\r\n<message>[.]\r\n"
std::string FormatFailureReport(const std::string& class_name, const std::string& module,
                                const void* address, const std::string& message);

}  // namespace app
