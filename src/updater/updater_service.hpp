// The self-update service as registered for an application. Start-up registers it with the program's
// configuration (updater_settings_from_build); an application that registered none gets that same
// configuration. Tests register their own endpoint, key and install folder.
#pragma once

#include "common/result.hpp"
#include "updater/updater.hpp"

namespace zavo_crm_lib {

class App;

void register_updater_service(const App& app, UpdaterSettings settings);
void unregister_updater_service(const App& app);

// An updater built from the application's registered configuration, or the error text of building it.
Result<Updater> obtain_updater(const App& app);

// Start-up's part, first thing in every start (also a second start that only hands over): in a process
// started as an update's watcher it runs the watcher and never returns. Otherwise children that an
// earlier image of this process left are collected, and the trial record beside the program is acted
// on (take_up_update_trial): an update on trial notes that it got this far, and a trial left unfinished
// by a power cut, a quit or a killed watcher goes on in this start under a new watcher.
// `before_restart` runs before every restart into an update. The kept program stays. False: another
// live process runs an update on trial, and this start ends at once and leaves the start to that one
// (a start that took the running instance's place before the update got there would end the trial).
[[nodiscard]] bool start_self_update(std::function<void()> before_restart);

// The primary instance's start: packages that an unfinished install left are removed.
void start_primary_self_update();

// The primary instance's confirmation point (its main window built and its first page committed): an
// update on trial has shown that it works, and the program it replaced is removed. A program that
// reports another version than its manifest named is remembered, so that version is not installed again.
void confirm_self_update();

// The program is ending: an install in progress leaves nothing behind and no restart follows. When it
// ends at the user's wish (`users_quit`), an update on trial is left to the next start rather than
// judged failed; any other end is the failure the watcher sees.
void end_self_update(bool users_quit);

}  // namespace zavo_crm_lib
