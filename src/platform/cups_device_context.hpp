// The device-context layer over CUPS and cairo: the page geometry comes from the queue's default
// resolution and media (size less margins), every page is drawn with cairo into one PDF stream, and
// the finished PDF is handed to the queue as the job's document at the end of the document.
#pragma once

#include "platform/cups_client.hpp"
#include "printing/printer_system.hpp"

namespace zavo_crm_lib {

// The printable geometry of a queue: resolution in dots per inch and media in hundredths of a
// millimetre (size and margins).
struct CupsPageGeometry {
  int dpi_x = 0;
  int dpi_y = 0;
  int media_width = 0;
  int media_length = 0;
  int margin_left = 0;
  int margin_right = 0;
  int margin_top = 0;
  int margin_bottom = 0;

  // Printable width and height in device pixels (0 when the queue gives no resolution or media).
  int horizontal_pixels() const;
  int vertical_pixels() const;
};

// Reads the geometry from the queue's attributes (printer-resolution-default, media-col-default,
// else media-default); missing values stay 0.
CupsPageGeometry cups_page_geometry(ipp_t* printer_attributes);

class CupsDeviceContexts : public DeviceContextLayer {
 public:
  explicit CupsDeviceContexts(CupsServer server) : server_(std::move(server)) {}
  std::unique_ptr<DeviceContext> create_dc(const std::string& printer_name) override;

 private:
  CupsServer server_;
};

}  // namespace zavo_crm_lib
