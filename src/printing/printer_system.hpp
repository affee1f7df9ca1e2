// The system printers as the decision code sees them: three small layers that the platform fills
// (on Linux over CUPS and cairo, see src/platform/). The calls mirror the steps of a spooler RAW job
// and of a driver (device-context) print job, so the printing rules stay the same on every platform.
// Every call blocks; the callers run on the runtime's blocking pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace zavo_crm_lib {

// --- Destination enumeration -------------------------------------------------------------------

// One entry as the system lists it. Texts are the system's bytes, unchecked (none: the system gave
// no value).
struct ListedPrinter {
  std::optional<std::string> name;
  std::optional<std::string> driver;  // make and model
  std::optional<std::string> port;    // device URI
};

class PrinterDirectory {
 public:
  virtual ~PrinterDirectory() = default;
  // Names with driver and port. The error is the system's text (see system_error_text).
  virtual Result<std::vector<ListedPrinter>> list_detailed() = 0;
  // Names only; driver and port are not asked for.
  virtual Result<std::vector<ListedPrinter>> list_names() = 0;
  // The default printer's name as the system gives it, or none.
  virtual std::optional<std::string> default_printer() = 0;
};

// --- Spooler layer (RAW documents) ---------------------------------------------------------------

struct RawDocument {
  std::string name;       // "ZAVO receipt"
  std::string data_type;  // "RAW"
};

// An open printer of the spooler. Each step reports success; close() ends the handle.
class SpoolerPrinter {
 public:
  virtual ~SpoolerPrinter() = default;
  virtual bool start_doc(const RawDocument& doc) = 0;
  virtual bool start_page() = 0;
  // Bytes the spooler took, or none when the call failed.
  virtual std::optional<std::size_t> write(std::span<const std::uint8_t> bytes) = 0;
  virtual bool end_page() = 0;
  virtual bool end_doc() = 0;
  virtual bool close() = 0;
};

class SpoolerLayer {
 public:
  virtual ~SpoolerLayer() = default;
  // None when the printer cannot be opened.
  virtual std::unique_ptr<SpoolerPrinter> open_printer(const std::string& name) = 0;
};

// --- Device-context layer (driver image output) ----------------------------------------------------

enum class DeviceCap {
  LogPixelsX,  // dots per inch across
  HorzRes,     // printable width in device pixels
  VertRes,     // printable height of one page in device pixels
};

enum class StretchMode { BlackOnWhite };

// A 32-bit top-down bitmap: `rows` rows of `width` pixels, 4 bytes a pixel in the order blue, green,
// red, reserved, rows without padding.
struct Bitmap32 {
  std::uint32_t width = 0;
  std::uint32_t rows = 0;
  std::span<const std::uint8_t> pixels;
};

// A destination rectangle in device pixels of the printable area.
struct DeviceRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// A printer device context. Results follow the driver convention: a value below 1 is a failure.
class DeviceContext {
 public:
  virtual ~DeviceContext() = default;
  virtual int device_caps(DeviceCap cap) = 0;
  virtual int set_stretch_mode(StretchMode mode) = 0;
  virtual int start_doc(const std::string& doc_name) = 0;
  virtual int start_page() = 0;
  // Stretches the whole bitmap (source 0, 0, width, rows) onto the destination; the number of rows
  // drawn, or below 1 on failure.
  virtual int stretch_bitmap(const DeviceRect& dest, const Bitmap32& source) = 0;
  virtual int end_page() = 0;
  virtual int end_doc() = 0;
  virtual int abort_doc() = 0;
  virtual void delete_dc() = 0;
};

class DeviceContextLayer {
 public:
  virtual ~DeviceContextLayer() = default;
  // None when no device context can be made for the printer.
  virtual std::unique_ptr<DeviceContext> create_dc(const std::string& printer_name) = 0;
};

// --- The system printers ---------------------------------------------------------------------------

class PrinterSystem {
 public:
  virtual ~PrinterSystem() = default;
  virtual PrinterDirectory& directory() = 0;
  virtual SpoolerLayer& spooler() = 0;
  virtual DeviceContextLayer& device_contexts() = 0;
};

// The system's error text: its message, a blank and the code in brackets as 0x and eight
// upper-case hexadecimal digits ("Connection refused (0x0000006F)"); only the code when there is
// no message.
std::string system_error_text(const std::string& message, std::uint32_t code);

}  // namespace zavo_crm_lib
