#pragma once

#include "app/services.hpp"

namespace zavo_crm_lib::shell {

// Opens URLs with the system's default handler (GIO).
class GioLinkOpener final : public LinkOpener {
 public:
  Status open(const std::string& url) override;
  // The handler is looked up and started on a GIO worker thread: finding and spawning it takes
  // tens of milliseconds that the UI thread, and the page waiting for its answer, do not wait for.
  void open_in_background(const std::string& url) override;
};

}  // namespace zavo_crm_lib::shell
