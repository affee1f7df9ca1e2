// Socket errors as the platform renders them: the system's message, " (os error ", the error number
// and ")". Errors of other categories keep their own message.
#pragma once

#include <string>
#include <system_error>

#include <asio/error.hpp>

namespace zavo_crm_lib {

inline std::string socket_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == asio::system_category())
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
  return ec.message();
}

}  // namespace zavo_crm_lib
