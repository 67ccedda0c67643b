// The failure report shown when an exception leaves the command.
#pragma once

#include <cstdint>
#include <string>

namespace app {

inline constexpr const char* kReportTitle = "Erreur d'application";

// The code address of the call that raised, relative to the load bias of the program (or
// library) holding it: what `addr2line -e <file> <address>` resolves. Null stays 0.
uintptr_t ModuleRelativeAddress(const void* return_address);

// "Exception <class> dans le module <module> à <address>.\r\n<message>[.]\r\n", the address
// as 16 hex digits from ModuleRelativeAddress.
std::string FormatFailureReport(const std::string& class_name, const std::string& module,
                                const void* address, const std::string& message);

}  // namespace app
