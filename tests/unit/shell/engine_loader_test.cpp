// The program loads the web engine itself and reaches it through a jump table. Each load runs in a
// process of its own, so that the test process itself never has the engine.
#include "shell/engine_loader.hpp"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zavo_crm_lib::shell {
namespace {

// Loads `library` as the engine in this (child) process and ends it: exit 0 when the load's error text
// is `expected` (empty: the load succeeded), 1 otherwise, with what came on the standard error.
[[noreturn]] void load_and_exit(const char* library, const std::string& expected) {
  Status status = load_engine(library);
  std::string got = status.ok() ? "" : status.error();
  if (got != expected) std::fprintf(stderr, "got: \"%s\"\n", got.c_str());
  std::exit(got == expected ? 0 : 1);
}

TEST(EngineLoad, EndsWithTheReasonWhenTheEngineIsMissingOrIncomplete) {
  struct Case {
    const char* library;
    std::string expected;
  } cases[] = {
      {"libzavo-no-such-engine.so.0",
       "the web engine could not be loaded: libzavo-no-such-engine.so.0: cannot open shared object file: No such "
       "file or directory"},
      // A library that loads but holds none of the engine's functions.
      {"libm.so.6", "the web engine has no function webkit_cookie_manager_set_persistent_storage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    EXPECT_EXIT(load_and_exit(c.library, c.expected), testing::ExitedWithCode(0), "");
  }
}

TEST(EngineLoad, TheEngineAnswersThroughTheTableOnceLoaded) {
  EXPECT_EXIT(
      {
        if (!load_engine().ok()) std::exit(2);
        // Calls through the table reach the functions they name: the objects made are the engine's own
        // kinds, and a script is taken by the manager.
        WebKitUserContentManager* manager = webkit_user_content_manager_new();
        if (!G_IS_OBJECT(manager) || g_strcmp0(G_OBJECT_TYPE_NAME(manager), "WebKitUserContentManager") != 0)
          std::exit(3);
        WebKitUserScript* script = webkit_user_script_new("1", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        if (!script) std::exit(4);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(EngineLoad, ACallBeforeTheLoadEndsTheProcessWithAMessage) {
  EXPECT_DEATH(webkit_settings_new(), "the web engine was called before it was loaded");
}

}  // namespace
}  // namespace zavo_crm_lib::shell
