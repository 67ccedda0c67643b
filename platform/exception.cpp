/*
 * Builds the French messages for files that cannot be opened or created, path last.
 */
#include "platform/exception.h"

namespace platform {

std::string FormatOpenError(const std::string& path) {
  return "Impossible d'ouvrir le fichier " + path;
}

std::string FormatCreateError(const std::string& path) {
  return "Impossible de créer le fichier " + path;
}

}  // namespace platform
