/*
 * Checks how compressed embedded web assets are served by request path. Each table entry holds
 * compressed bytes, their length and the uncompressed size. serve_asset finds the entry for the
 * path and decompresses it, takes the content type from the extension, and attaches the given
 * security policy only to the HTML page.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/assets.hpp"
#include "support/brotli_pack.hpp"

using namespace zavo_crm_lib;

using zavo_crm_lib::testing::brotli_pack;

TEST(Assets, ServesByPathWithTypeAndPolicy) {
  const std::string page = "<!doctype html><main id=\"app\"></main>";
  const std::string script = "console.log(1)";
  auto a = brotli_pack(page), b = brotli_pack(script);
  // Cutting a valid stream to half its length gives an entry whose decompression fails.
  std::vector<unsigned char> damaged = b;
  damaged.resize(damaged.size() / 2);
  const EmbeddedAsset table[] = {{"/index.html", a.data(), a.size(), page.size()},
                                 {"/assets/index-1.js", b.data(), b.size(), script.size()},
                                 {"/broken.js", damaged.data(), damaged.size(), script.size()}};

  // The query string is ignored for the lookup, and the HTML page carries the policy passed in.
  auto html = serve_asset(table, "/index.html?view=settings", "default-src 'self'");
  ASSERT_TRUE(html);
  EXPECT_EQ(html->body, page);
  EXPECT_EQ(html->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(html->csp, "default-src 'self'");

  auto js = serve_asset(table, "/assets/index-1.js", "p");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->body, script);
  EXPECT_EQ(js->content_type, "text/javascript; charset=utf-8");
  // The script gets no policy even though one was passed.
  EXPECT_FALSE(js->csp);

  // An unknown path, a path containing "..", and data that fails to decompress all give no asset,
  // while "/" is served.
  EXPECT_FALSE(serve_asset(table, "/missing.js", "p"));
  EXPECT_FALSE(serve_asset(table, "/../etc/passwd", "p"));
  EXPECT_FALSE(serve_asset(table, "/broken.js", "p"));
  EXPECT_TRUE(serve_asset(table, "/", "p"));
}

TEST(Assets, ContentTypes) {
  EXPECT_EQ(content_type_for("/brand.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/fonts/latin.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/fonts/OFL-License.txt"), "text/plain; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/index.css"), "text/css; charset=utf-8");
}
