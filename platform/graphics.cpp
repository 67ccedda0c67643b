/*
 * Provides default assignment between persistent objects, file loading and saving for graphics,
 * and a process-wide list of picture formats. Assign passes the request to the source's AssignTo,
 * whose default ends in an exception naming both classes. The file methods open a stream and leave
 * the actual coding to the graphic's stream methods.
 */
#include "platform/graphics.h"

#include <algorithm>
#include <cctype>

#include "platform/exception.h"
#include "platform/stream.h"

namespace platform {

void TPersistent::Assign(TPersistent* source) {
  if (source) {
    source->AssignTo(this);
    return;
  }
  AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* dest) {
  // AssignError does not return, so the next line is reached only when dest is null.
  if (dest) dest->AssignError(this);
  AssignError(nullptr);
}

void TPersistent::AssignError(const TPersistent* source) const {
  const std::string source_name = source ? source->ClassName() : "nil";
  Raise<EConvertError>("Impossible d'assigner un " + source_name + " à un " + ClassName());
}

void TGraphic::LoadFromFile(const std::string& path) {
  TFileStream stream(path, FileMode::OpenReadShareDenyWrite);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& path) {
  TFileStream stream(path, FileMode::Create);
  SaveToStream(stream);
  stream.Close();
}

namespace {
std::vector<TPicture::FileFormat>& Formats() {
  // Built on the first call, so code that registers formats during static initialisation finds a
  // constructed list.
  static std::vector<TPicture::FileFormat> formats;
  return formats;
}

std::string Lower(std::string text) {
  // tolower needs a value in unsigned char range; a negative char would be undefined behaviour.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}
}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const std::string& class_name, TGraphicFactory factory) {
  Formats().push_back({extension, description, class_name, factory});
}

void TPicture::UnregisterGraphicClass(const std::string& class_name) {
  auto& formats = Formats();
  std::erase_if(formats, [&](const FileFormat& f) { return f.class_name == class_name; });
}

const std::vector<TPicture::FileFormat>& TPicture::FileFormats() {
  return Formats();
}

const TPicture::FileFormat* TPicture::FindFileFormat(const std::string& extension) {
  const std::string wanted = Lower(extension);
  for (const auto& format : Formats()) {
    // With duplicate extensions the earliest registration wins. The pointer refers into the list,
    // so registering or unregistering formats can invalidate it.
    if (Lower(format.extension) == wanted) return &format;
  }
  return nullptr;
}

}  // namespace platform
