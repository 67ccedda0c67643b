// The graphics framework's base classes: persistent objects with assignment,
// the abstract graphic, and the picture class's file-format registry.
#pragma once

#include <pngcanvas/export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gdi.h"

namespace platform {

class TStream;
class TCanvas;

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

using THandle = uintptr_t;

class PNGCANVAS_API TPersistent {
 public:
  virtual ~TPersistent() = default;
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;

  virtual std::string ClassName() const = 0;
  // Default: hands the request to the source's AssignTo.
  virtual void Assign(TPersistent* source);
  // Default: raises the platform's assignment error (EConvertError).
  virtual void AssignTo(TPersistent* dest);

 protected:
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

class PNGCANVAS_API TGraphic : public TPersistent {
 public:
  virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;
  virtual bool GetEmpty() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual int32_t GetWidth() const = 0;
  virtual HPALETTE GetPalette() { return nullptr; }
  virtual bool GetTransparent() { return false; }
  virtual void SetHeight(int32_t value) = 0;
  virtual void SetWidth(int32_t value) = 0;
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  virtual void LoadFromClipboardFormat(uint16_t format, THandle data, HPALETTE palette) = 0;
  virtual void SaveToClipboardFormat(uint16_t& format, THandle& data, HPALETTE& palette) = 0;

  // Opens the file (read access, others may not write), loads it and closes
  // the file, also when loading fails.
  void LoadFromFile(const std::string& path);
  // Creates the file (replacing one of that name), saves into it and closes
  // it, also when saving fails; what was written stays.
  void SaveToFile(const std::string& path);
};

using TGraphicFactory = std::unique_ptr<TGraphic> (*)();

// File-format registry of the picture class: extension -> graphic class.
class PNGCANVAS_API TPicture {
 public:
  struct FileFormat {
    std::string extension;
    std::string description;
    std::string class_name;
    TGraphicFactory factory;
  };
  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 const std::string& class_name, TGraphicFactory factory);
  static void UnregisterGraphicClass(const std::string& class_name);
  static const std::vector<FileFormat>& FileFormats();
  // The registered format for an extension (case-insensitive), or nullptr.
  static const FileFormat* FindFileFormat(const std::string& extension);
};

}  // namespace platform
