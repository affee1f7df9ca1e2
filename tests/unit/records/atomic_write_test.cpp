/*
 * Exercises the program's atomic file save and its whole-file read on real file systems. Each save
 * writes a temporary file beside the target and then puts it in place, so a failure at any step
 * must leave the old bytes whole. Errors report the system text followed by the error number.
 * Tests that need another user, a mount namespace or a resource limit run their body through
 * run_in_child and return a string: empty means passed, a "skip:" prefix skips the test, and any
 * other text is the failure. Files are first given to user 65534, so the child that drops to that
 * id owns them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>

#include "records/atomic_write.hpp"
#include "records/file_io.hpp"
#include "unit/records/log_capture.hpp"
#include "unit/records/test_files.hpp"

using namespace zavo_crm_lib;
using zavo_test::names_in;
using zavo_test::read_text;
using zavo_test::run_in_child;
using zavo_test::TempDir;
using zavo_test::write_text;

// The temporary name replaces only the last extension with .tmp, so "a.b.c" becomes "a.b.tmp". A
// name with no extension gets ".tmp" appended; this includes a leading-dot name such as ".hidden",
// which std::filesystem treats as having no extension.
TEST(TemporaryPath, ReplacesTheExtensionOrAppendsOne) {
  struct Case {
    const char* target;
    const char* tmp;
  };
  const Case cases[] = {
      {"/d/settings.json", "/d/settings.tmp"},
      {"/d/print-journal.json", "/d/print-journal.tmp"},
      {"/d/auto-print-attempts.json", "/d/auto-print-attempts.tmp"},
      {"/d/device-id", "/d/device-id.tmp"},
      {"/d/a.b.c", "/d/a.b.tmp"},
      {"/d/.hidden", "/d/.hidden.tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(temporary_path_for(c.target), std::filesystem::path(c.tmp)) << c.target;
}

// After a successful save only the target is left in the folder; the temporary file does not
// survive.
TEST(AtomicWrite, CreatesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  ASSERT_TRUE(write_file_atomically(dir / "settings.json", "{}").ok());
  EXPECT_EQ(read_text(dir / "settings.json"), "{}");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"settings.json"}));
}

// The stale temporary file is longer than the new content, so reading back exactly "new" shows the
// temporary file is truncated when reopened rather than partly overwritten.
TEST(AtomicWrite, ReplacesAnExistingTargetAndOverwritesAStaleTemporaryFile) {
  TempDir dir;
  write_text(dir / "settings.json", "old content that is longer than the new one");
  write_text(dir / "settings.tmp", "left behind by an earlier failure, and long");
  ASSERT_TRUE(write_file_atomically(dir / "settings.json", "new").ok());
  EXPECT_EQ(read_text(dir / "settings.json"), "new");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"settings.json"}));
}

// The missing parent folder makes the first step fail, and the error text ends with the error
// number in parentheses.
TEST(AtomicWrite, MissingFolderFailsWithTheSystemText) {
  TempDir dir;
  Status s = write_file_atomically(dir / "no-such-folder" / "settings.json", "{}");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "No such file or directory (os error 2)");
}

// Renaming onto a folder fails, so the folder survives. The temporary file is not removed on this
// failure and still holds the full new content.
TEST(AtomicWrite, TargetThatIsAFolderIsLeftAloneAndTheTemporaryFileStays) {
  TempDir dir;
  std::filesystem::create_directory(dir / "settings.json");
  Status s = write_file_atomically(dir / "settings.json", "{}");
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.json"));
  EXPECT_EQ(read_text(dir / "settings.tmp"), "{}");
}

// A read-only target is refused as a write in place would be: checked as an ordinary user, since root
// may write any file.
TEST(AtomicWrite, ReadOnlyTargetIsNotReplaced) {
  // The folder is opened to everyone, so the ordinary user in the child can create the temporary
  // file there; only the target itself is read-only.
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  write_text(dir / "settings.json", "old");
  if (::chown((dir / "settings.json").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give the file away";
  std::filesystem::permissions(dir / "settings.json", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::others_read);
  // The child gives up its group before its user, because once the user id is dropped it can no
  // longer change its group. The temporary file still ends up holding "new", so the refusal comes
  // after the new bytes were written.
  std::string answer = run_in_child([&]() -> std::string {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return "skip: cannot become an ordinary user";
    Status s = write_file_atomically(dir / "settings.json", "new");
    if (s.ok()) return "the read-only target was replaced";
    if (s.error() != "Permission denied (os error 13)") return "unexpected text: " + s.error();
    return "";
  });
  if (answer.rfind("skip:", 0) == 0) GTEST_SKIP() << answer;
  EXPECT_EQ(answer, "");
  EXPECT_EQ(read_text(dir / "settings.json"), "old");
  EXPECT_EQ(read_text(dir / "settings.tmp"), "new");
}

namespace {

// In a child with its own mount namespace: a small tmpfs at `dir`, prepared by `prepare`, then `check`.
std::string with_small_tmpfs(const std::filesystem::path& dir, const std::function<std::string()>& prepare,
                             const std::function<std::string()>& check) {
  // The new mount namespace keeps the tmpfs out of the parent process. Making every mount private
  // first stops the new mount from spreading back through shared mounts. The 64 KiB size lets a
  // test fill the disk quickly.
  return run_in_child([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip: cannot make mounts private";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) return "skip: cannot mount tmpfs";
    // A non-empty string from prepare, such as a skip, ends the child without running check.
    std::string prepared = prepare();
    if (!prepared.empty()) return prepared;
    return check();
  });
}

}  // namespace

// The old file is written into the tmpfs, which is then remounted read-only. Creating the
// temporary file must fail with error 30, and the old content must read back unchanged.
TEST(AtomicWrite, ReadOnlyFolderLeavesTheOldFileWhole) {
  TempDir dir;
  auto target = dir / "print-journal.json";
  std::string answer = with_small_tmpfs(
      dir.path(),
      [&]() -> std::string {
        write_text(target, "{\"a\":1}");
        if (::mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
          return "skip: cannot remount read-only";
        return "";
      },
      [&]() -> std::string {
        Status s = write_file_atomically(target, "{\"a\":1,\"b\":2}");
        if (s.ok()) return "write to a read-only folder succeeded";
        if (s.error() != "Read-only file system (os error 30)") return "unexpected text: " + s.error();
        if (read_text(target) != "{\"a\":1}") return "old file changed: " + read_text(target);
        return "";
      });
  if (answer.rfind("skip:", 0) == 0) GTEST_SKIP() << answer;
  EXPECT_EQ(answer, "");
}

// Worked sizes: 3000 old bytes are written, then 4096-byte blocks until a write fails, leaving the
// 64 KiB tmpfs full. The 8000-byte replacement cannot fit, so it must fail with error 28 and leave
// the 3000 old bytes as they were.
TEST(AtomicWrite, FullDiskLeavesTheOldFileWhole) {
  TempDir dir;
  auto target = dir / "settings.json";
  const std::string old_bytes(3000, 'o');
  std::string answer = with_small_tmpfs(
      dir.path(),
      [&]() -> std::string {
        write_text(target, old_bytes);
        // Fill the rest of the file system.
        int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
        std::string block(4096, 'f');
        // The loop stops at the first write that returns zero or an error, which happens once the
        // disk is full.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
        return "";
      },
      [&]() -> std::string {
        Status s = write_file_atomically(target, std::string(8000, 'n'));
        if (s.ok()) return "write to a full disk succeeded";
        if (s.error() != "No space left on device (os error 28)") return "unexpected text: " + s.error();
        if (read_text(target) != old_bytes) return "old file changed";
        return "";
      });
  if (answer.rfind("skip:", 0) == 0) GTEST_SKIP() << answer;
  EXPECT_EQ(answer, "");
}

// The limit is 100 bytes and the new content is 1000 bytes, so writing the temporary file crosses
// the limit. SIGXFSZ is ignored because its default action ends the process; with it ignored, the
// write fails with error 27 and the child can report it. The old "[]" must stay.
TEST(AtomicWrite, FileSizeLimitLeavesTheOldFileWhole) {
  TempDir dir;
  auto target = dir / "auto-print-attempts.json";
  write_text(target, "[]");
  std::string answer = run_in_child([&]() -> std::string {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      100, 100
    };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "skip: cannot limit file size";
    Status s = write_file_atomically(target, std::string(1000, 'x'));
    if (s.ok()) return "write beyond the file size limit succeeded";
    if (s.error() != "File too large (os error 27)") return "unexpected text: " + s.error();
    return "";
  });
  if (answer.rfind("skip:", 0) == 0) GTEST_SKIP() << answer;
  EXPECT_EQ(answer, "");
  EXPECT_EQ(read_text(target), "[]");
}

// The content holds a NUL and a 0xff byte, so the explicit length of 4 keeps the string from
// stopping at the NUL, and reading must return all four bytes unchanged. A folder path fails with
// error 21 rather than reading as empty.
TEST(FileIo, ReadsWholeFilesAndReportsMissingOnes) {
  TempDir dir;
  std::string bytes("a\0b\xff", 4);
  write_text(dir / "f", bytes);
  auto r = read_file_bytes(dir / "f");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, bytes);
  auto missing = read_file_bytes(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto folder = read_file_bytes(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

namespace {

// Uses lstat, so a symbolic link is described as the link itself rather than as the file it names.
// If the call fails, the zeroed struct is returned.
struct stat stat_of(const std::filesystem::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st;
}

}  // namespace

// A settings file kept elsewhere behind a symbolic link stays a link: the new bytes land in the file
// it names, absolute or relative, and the link itself is untouched.
TEST(AtomicWrite, ASymbolicLinkStaysALinkAndItsTargetGetsTheBytes) {
  // The relative case stores "kept/real-settings.json", which resolves against the link's own
  // folder. In both cases the link text must read back exactly as stored.
  struct Case {
    const char* name;
    std::function<std::filesystem::path(const TempDir&)> link_to;
  } cases[] = {
      {"absolute", [](const TempDir& d) { return d / "kept" / "real-settings.json"; }},
      {"relative", [](const TempDir&) { return std::filesystem::path("kept/real-settings.json"); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::filesystem::create_directory(dir / "kept");
    write_text(dir / "kept" / "real-settings.json", "old");
    std::filesystem::create_symlink(c.link_to(dir), dir / "settings.json");
    ASSERT_TRUE(write_file_atomically(dir / "settings.json", "new").ok()) << c.name;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "settings.json")) << c.name;
    EXPECT_EQ(std::filesystem::read_symlink(dir / "settings.json"), c.link_to(dir)) << c.name;
    EXPECT_EQ(read_text(dir / "kept" / "real-settings.json"), "new") << c.name;
    // Neither folder keeps a temporary file afterwards, whichever side of the link it was made on.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"kept", "settings.json"})) << c.name;
    EXPECT_EQ(names_in(dir / "kept"), (std::set<std::string>{"real-settings.json"})) << c.name;
  }
}

// The replaced file keeps its permission bits and its owner (root may give any owner; an ordinary
// user's own files keep theirs anyway); a new file gets the user's default, also when a temporary file
// of another mode was left behind.
TEST(AtomicWrite, KeepsTheModeAndOwnerOfTheFileItReplaces) {
  TempDir dir;
  // umask 022 makes 0644 the default mode for new files. The replaced file had mode 0600 and
  // another owner, and both must carry over to the new file.
  std::string answer = run_in_child([&]() -> std::string {
    ::umask(022);
    write_text(dir / "settings.json", "old");
    ::chmod((dir / "settings.json").c_str(), 0600);
    if (::chown((dir / "settings.json").c_str(), 65534, 65534) != 0) return "skip: cannot give the file away";
    if (Status s = write_file_atomically(dir / "settings.json", "new"); !s.ok()) return s.error();
    struct stat st = stat_of(dir / "settings.json");
    if ((st.st_mode & 07777) != 0600) return "mode " + std::to_string(st.st_mode & 07777);
    if (st.st_uid != 65534 || st.st_gid != 65534) return "owner " + std::to_string(st.st_uid);

    // A stale temporary file of mode 0600 must not pass its mode on. print-journal.json did not
    // exist before, so it must come out as 0644.
    write_text(dir / "print-journal.tmp", "stale");
    ::chmod((dir / "print-journal.tmp").c_str(), 0600);
    if (Status s = write_file_atomically(dir / "print-journal.json", "{}"); !s.ok()) return s.error();
    st = stat_of(dir / "print-journal.json");
    if ((st.st_mode & 07777) != 0644) return "new file's mode " + std::to_string(st.st_mode & 07777);
    return "";
  });
  if (answer.rfind("skip:", 0) == 0) GTEST_SKIP() << answer;
  EXPECT_EQ(answer, "");
  EXPECT_EQ(read_text(dir / "settings.json"), "new");
}

// Once the new file is in place the save has happened: a folder that cannot be opened for its sync
// (write and search permission, no read permission) gives a warning, not a failure.
TEST(AtomicWrite, AFailedFolderSyncAfterTheRenameIsOnlyAWarning) {
  // Folder mode 0333 grants write and search but not read. The child can create and rename files
  // in it, but cannot open the folder to sync it.
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  auto folder = dir / "data";
  std::filesystem::create_directory(folder);
  write_text(folder / "settings.json", "old");
  if (::chown((folder / "settings.json").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give the file away";
  ASSERT_EQ(::chmod(folder.c_str(), 0333), 0);
  std::string answer = run_in_child([&]() -> std::string {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return "skip: cannot become an ordinary user";
    zavo_test::LogCapture log;
    Status s = write_file_atomically(folder / "settings.json", "new");
    if (!s.ok()) return "failed although the file was replaced: " + s.error();
    // The warning names the full target path and gives the system text of the failed open.
    if (log.text().find("[zavo_crm_lib][warning] " + (folder / "settings.json").string() +
                        " saved, but its folder was not synced: Permission denied (os error 13)") == std::string::npos)
      return "no warning: " + log.text();
    return "";
  });
  ::chmod(folder.c_str(), 0755);
  if (answer.rfind("skip:", 0) == 0) GTEST_SKIP() << answer;
  EXPECT_EQ(answer, "");
  EXPECT_EQ(read_text(folder / "settings.json"), "new");
}

// A record kept behind a symbolic link in a folder where the user may write the file but create no
// other: the temporary file goes beside the link and is copied over the file the link names, and the
// link stays a link. Checked as an ordinary user, since root may create files anywhere.
TEST(AtomicWrite, ALinkIntoAClosedFolderIsWrittenThroughFromBesideTheLink) {
  // Each record name gets a fresh folder. The outer folder is open to everyone, while kept is mode
  // 0755 and created by the parent. The child owns the file inside kept, so it can write that file
  // but cannot create anything beside it.
  for (const char* name : {"settings.json", "print-journal.json", "auto-print-attempts.json"}) {
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const auto kept = dir / "kept";
    std::filesystem::create_directory(kept);
    ::chmod(kept.c_str(), 0755);
    write_text(kept / name, "old");
    if (::chown((kept / name).c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give the file away";
    std::filesystem::create_symlink(kept / name, dir / name);
    std::string answer = run_in_child([&]() -> std::string {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) return "skip: cannot become an ordinary user";
      if (Status s = write_file_atomically(dir / name, "new"); !s.ok()) return s.error();
      return "";
    });
    if (answer.rfind("skip:", 0) == 0) GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "") << name;
    EXPECT_EQ(read_text(kept / name), "new") << name;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / name)) << name;
    // Afterwards the outer folder holds only kept and the link, so the temporary file made beside
    // the link was removed once its bytes were copied through.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"kept", name})) << name;
    EXPECT_EQ(names_in(kept), (std::set<std::string>{name})) << name;
  }
}
