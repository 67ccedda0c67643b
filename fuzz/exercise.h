// The bodies of the fuzz targets, shared with the test that runs their corpus:
// load arbitrary bytes and, when they load, push the image through everything
// the command does with it. Errors of the family are expected outcomes; what
// the functions report as broken is an internal fault (a file this code wrote
// that does not load again, a canvas of the wrong size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/compose.h"
#include "app/save_ahead.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "png/crc.h"
#include "png/image.h"

namespace fuzzing {

struct Outcome {
  bool loaded = false;
  bool composed = false;
  std::string broken;  // empty unless an internal invariant failed
};

// Mutated bytes seldom keep a chunk's CRC right, and a wrong CRC stops the
// load at that chunk. Recomputes the CRC of every complete chunk; returns true
// when any stored value changed, so the caller can run the repaired copy too.
inline bool RepairChunkCrcs(std::vector<uint8_t>& bytes) {
  bool changed = false;
  size_t at = 8;  // past the signature, whatever it holds
  while (bytes.size() >= at + 12) {
    const uint64_t length = png::LoadBigEndian32(bytes.data() + at);
    if (length > bytes.size() - at - 12) break;  // the last chunk is cut short
    uint8_t* type = bytes.data() + at + 4;
    const uint32_t crc =
        png::AccumulateCrc(0xFFFFFFFFu, type, static_cast<int64_t>(length) + 4) ^ 0xFFFFFFFFu;
    uint8_t* stored = type + 4 + length;
    if (png::LoadBigEndian32(stored) != crc) {
      png::StoreBigEndian32(stored, crc);
      changed = true;
    }
    at += 12 + length;
  }
  return changed;
}

inline bool LoadBytes(png::TPNGObject& image, const std::vector<uint8_t>& bytes) {
  platform::TMemoryStream input(bytes);
  try {
    image.LoadFromStream(input);
    return true;
  } catch (const platform::Exception&) {
    return false;
  }
}

// A file this code wrote must load again; what it holds is noted on failure.
inline void ExpectReloads(const platform::TMemoryStream& saved, const char* what, Outcome& outcome,
                          int32_t width = -1, int32_t height = -1) {
  png::TPNGObject reloaded;
  platform::TMemoryStream again(saved.Bytes());
  try {
    reloaded.LoadFromStream(again);
  } catch (const platform::Exception& error) {
    outcome.broken =
        std::string(what) + " does not load again: " + error.ClassName() + ": " + error.Message();
    return;
  }
  if (width >= 0 && (reloaded.GetWidth() != width || reloaded.GetHeight() != height)) {
    outcome.broken = std::string(what) + " reloads as " + std::to_string(reloaded.GetWidth()) +
                     " x " + std::to_string(reloaded.GetHeight());
  }
}

// Loads; on success saves the image as it stands and reloads that (the encoder
// sees every stored format), reads a pixel, then composes the canvas, saves it
// and reloads the result.
inline Outcome ExerciseLoad(const std::vector<uint8_t>& bytes) {
  Outcome outcome;
  png::TPNGObject image;
  if (!LoadBytes(image, bytes)) return outcome;
  outcome.loaded = true;
  try {
    platform::TMemoryStream saved;
    image.SaveToStream(saved);
    if (image.GetWidth() > 0 && image.GetHeight() > 0) ExpectReloads(saved, "saved image", outcome);
  } catch (const platform::Exception&) {
  }
  try {
    (void)image.ReadPixel(0, 0);
  } catch (const platform::Exception&) {
  }
  try {
    app::ComposeOntoCanvas(image);
    outcome.composed = true;
    platform::TMemoryStream canvas;
    image.SaveToStream(canvas);
    ExpectReloads(canvas, "saved canvas", outcome, app::kCanvasWidth, app::kCanvasHeight);
  } catch (const platform::Exception&) {
    // Errors of the family (a palette index without an entry, ...) are fine.
  }
  return outcome;
}

// One run of the command's path on memory streams: load, compose, save.
struct CommandRun {
  bool loaded = false;
  bool composed = false;
  std::string error;  // class and message of the error that ended it, if any
  std::vector<uint8_t> output;
};

inline CommandRun RunCommandPath(const std::vector<uint8_t>& bytes, bool limit_rows) {
  CommandRun run;
  png::TPNGObject image;
  try {
    platform::TMemoryStream input(bytes);
    // As the command loads: the canvas rows only, the canvas saved ahead.
    std::unique_ptr<const app::SavedCanvas> ahead;
    if (limit_rows) {
      ahead = app::LoadForCanvas(image, [&] { image.LoadFromStream(input); });
    } else {
      image.LoadFromStream(input);
    }
    run.loaded = true;
    app::ComposeOntoCanvas(image);
    run.composed = true;
    platform::TMemoryStream output;
    app::SaveCanvas(image, ahead.get(), output);
    run.output = output.Bytes();
  } catch (const platform::Exception& error) {
    run.error = error.ClassName() + ": " + error.Message();
  }
  return run;
}

// The command's path as the command runs it (storing only the rows the
// canvas shows): what it writes must be a 256 x 192 image that loads again,
// and the same run storing every row must end the same way with the same bytes.
inline Outcome ExerciseCommand(const std::vector<uint8_t>& bytes) {
  Outcome outcome;
  const CommandRun limited = RunCommandPath(bytes, true);
  outcome.loaded = limited.loaded;
  outcome.composed = limited.composed;
  const CommandRun full = RunCommandPath(bytes, false);
  if (limited.loaded != full.loaded || limited.composed != full.composed ||
      limited.error != full.error || limited.output != full.output) {
    outcome.broken = "storing only the canvas rows changes the command: \"" + limited.error +
                     "\" (" + std::to_string(limited.output.size()) + " bytes written) against \"" +
                     full.error + "\" (" + std::to_string(full.output.size()) + " bytes)";
    return outcome;
  }
  if (!limited.error.empty()) return outcome;
  const platform::TMemoryStream output(limited.output);
  ExpectReloads(output, "command output", outcome, app::kCanvasWidth, app::kCanvasHeight);
  return outcome;
}

// One fuzz input: runs the body on the bytes as given and, when a chunk CRC
// was wrong, once more with the CRCs repaired; aborts on a broken outcome.
inline void FuzzOneInput(const char* target, Outcome (*body)(const std::vector<uint8_t>&),
                         const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  for (bool again = true; again; again = RepairChunkCrcs(bytes)) {
    const Outcome outcome = body(bytes);
    if (!outcome.broken.empty()) {
      std::fprintf(stderr, "%s: %s\n", target, outcome.broken.c_str());
      std::abort();
    }
  }
}

}  // namespace fuzzing
