// The ARP neighbours that the printer scan probes first: private printer addresses from the system's
// neighbour table, each once, in ascending numeric order, at most the 256 lowest.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "config/printer_address.hpp"

namespace zavo_crm_lib {

inline constexpr std::size_t kNeighbourLimit = 256;

// Reads the text that the command "arp -a" writes. Per line (split at line feeds, a carriage return
// before the feed dropped): the first white-space-separated word that is a strict dotted quad; a
// line that begins with "Interface" after its leading white space gives nothing (it names the
// machine's own address); the address counts only when it is a private printer address.
std::vector<Ipv4Octets> neighbours_from_arp_text(std::string_view text);

// Reads the Linux neighbour table as /proc/net/arp shows it: a header line, then one entry per line
// (address, hardware type, flags, hardware address, mask, device). Only resolved entries count (the
// flag 0x2 set), as the command lists only hosts that answered; then the same private rule.
std::vector<Ipv4Octets> neighbours_from_proc_net_arp(std::string_view text);

// The machine's neighbours from /proc/net/arp (blocking). None when the table cannot be read.
std::vector<Ipv4Octets> arp_neighbours();

}  // namespace zavo_crm_lib
