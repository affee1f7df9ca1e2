"""The settings view of the real program after a failed automatic update check: the settings window is
open when the automatic task checks (the update test build lets a test move the first check with
ZAVO_TEST_FIRST_UPDATE_CHECK; every other build checks a minute after its start). Whatever ends the
attempt (a manifest that is refused, a package whose signature does not match, a server that cannot be
reached), the Updates line shows the failed state, never "Checking for updates…" or a download that
goes on, and a language change shows it again in the new language. The page's text is read as a user
copies it (select all, copy)."""

import os
import unittest

import test_update_trial as trial
from crm_env import CrmEnvironment
from harness import Desktop, wait_for
from test_update_trial import FILES, PAGE, START_RECORD

LANGUAGES = ["ru", "am", "en"]
# Seconds from the start to the automatic check: time enough for the settings window to be open.
FIRST_CHECK = 45
# The texts of the update line by language, in the order the language list holds them (Russian,
# Armenian, English), each with the texts of the states that must not stay after a failure.
FAILED = {"en": "The update did not go through", "am": "Թարմացումը չի կատարվել", "ru": "Обновление не выполнено"}
# The settings view's title by language, which says what language the page is in.
TITLE = {"en": "App settings", "am": "Հավելվածի կարգավորումներ", "ru": "Настройки приложения"}
STALE = {"en": ("Checking for updates…", "Downloading update…", "Available version"),
         "am": ("Ստուգում ենք թարմացումները…", "Ներբեռնում ենք թարմացումը…"),
         "ru": ("Проверяем обновления…", "Загружаем обновление…")}


def program_story(program):
    """The program's last records, for a failure's report."""
    return "the program's last records:\n" + "\n".join(program.log_file().splitlines()[-40:])


class UpdateViewTest(trial.UpdateTrialBase):
    def setUp(self):
        pass  # each row has a display and a test CRM of its own (one answers for another API host)

    def test_failed_automatic_check(self):
        # (row, the package published, the API origin the test CRM answers for, the view's language
        # and the key that picks the next one in the language list)
        rows = [("invalid manifest", None, None, "ru", "Down"),
                ("package signature does not match", b"the release", None, "am", "Down"),
                ("server unreachable", None, "https://elsewhere.zavo.test", "en", "Up")]
        for name, package, api_origin, locale, key in rows:
            with self.subTest(row=name):
                self.desktop = Desktop().__enter__()
                # The settings open in the language the CRM page shows (its document's language here).
                page = PAGE.replace("<title>", '<html lang="%s"><title>' % ("hy" if locale == "am" else locale))
                self.crm = CrmEnvironment(page, files=FILES, **({"api_origin": api_origin} if api_origin else {}))
                try:
                    self.crm.__enter__()
                    self.failed_check(package, locale, key)
                finally:
                    self.crm.__exit__(None, None, None)
                    self.desktop.__exit__(None, None, None)

    def failed_check(self, package, locale, key):
        if package is not None:
            # Signed, then replaced on the server: the download is refused after its last byte.
            self.publish(package)
            with open(os.path.join(self.crm.work, "files", "package"), "wb") as f:
                f.write(package + b" changed")
        program = self.crm.program(self.desktop, trial.EXE, settings={"locale": locale})
        program.env["ZAVO_TEST_FIRST_UPDATE_CHECK"] = str(FIRST_CHECK)
        program.start()
        try:
            self.check_view(program, package is not None, locale, key)
        finally:
            program.stop()

    def check_view(self, program, downloads, locale, key):
        wait_for(lambda: START_RECORD in program.log_file(), 60, what="the start record")
        wait_for(lambda: self.page_loads() > 0, 60, what="the CRM page")
        settings = self.settings_key_press([])
        # The window must be there before the automatic check, or its events are not sent to it.
        self.assertNotIn("automatic update", program.log_file(),
                         "the automatic check came before the settings window: raise FIRST_CHECK")
        # A program that has no way to move its first check checks after a minute.
        ended = "automatic update not downloaded" if downloads else "automatic update check:"
        wait_for(lambda: ended in program.log_file(), FIRST_CHECK + 90, what="the failed automatic check")
        self.view_line(program, settings, locale)
        target = LANGUAGES[LANGUAGES.index(locale) + (1 if key == "Down" else -1)]
        try:
            self.change_language(settings, locale, target, key)
        except AssertionError as e:
            raise AssertionError("%s\n%s" % (e, program_story(program))) from None
        self.view_line(program, settings, target)

    def change_language(self, settings, locale, target, key):
        """Picks the next language in the list with the keyboard: the list is the fourth control from
        the end. On a busy machine a key can be lost, so the keys go again while the page is still in
        its language (never once it has left it, which would pick one language too far). A failure says
        what the page read last."""
        shown = [""]

        def changed():
            shown[0] = self.page_text(settings)
            if TITLE[target] in shown[0]:
                return True
            if TITLE[locale] in shown[0]:
                self.wait_drawn_and_focused(settings)
                self.press(["shift+Tab"] * 4 + [key])
            return False

        try:
            wait_for(changed, 90, interval=2, what="the settings view in " + target)
        except AssertionError as e:
            raise AssertionError("%s; the page read last:\n%s" % (e, shown[0])) from None

    def view_line(self, program, window, locale):
        """The update state the view shows in `locale`: its failed text once the page is in that
        language, after which no older state may be on the page. A page without it is reported with
        the program's last records, which say whether the view's web process ended meanwhile."""
        try:
            text = self.wait_page_text(window, [FAILED[locale]], what="the failed state in " + locale)
        except AssertionError as e:
            raise AssertionError("%s\n%s" % (e, program_story(program))) from None
        for stale in STALE[locale]:
            self.assertNotIn(stale, text)


if __name__ == "__main__":
    unittest.main()
