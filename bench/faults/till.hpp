// The till: the receipt road of the program in a process of its own, for the at-most-once tool. It
// loads its state from the data folder with the program's loaders, runs print_receipt through the
// real command table and dispatcher on a main loop of its own, and renders each receipt in a scripted
// receipt page that calls receipt_data and finish_receipt as the hidden window's page does. Requests
// come on the standard input, one per line ("P <request> <key> <kind>"); each reply goes out on the
// report descriptor as soon as it is known ("R <request> printed|skipped" or "R <request> error <text>").
#pragma once

#include <cstdint>
#include <filesystem>

namespace zavo_faults {

// Runs until the standard input ends (or the process is killed). `raster_rows`: the height of every
// rendered receipt; `hold_ms`: when above 0, each job is held a random 0 to `hold_ms` ms between its
// first look into the print journal and putting its key in flight (the job's pause point), and runs
// without the command around it.
int run_till(const std::filesystem::path& data_dir, std::uint64_t raster_rows, int hold_ms);

}  // namespace zavo_faults
