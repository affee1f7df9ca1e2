#pragma once

#include "app/services.hpp"

namespace zavo_crm_lib::shell {

// Opens URLs with the system's default handler (GIO).
class GioLinkOpener final : public LinkOpener {
 public:
  Status open(const std::string& url) override;
};

}  // namespace zavo_crm_lib::shell
