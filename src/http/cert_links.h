#pragma once
// What the links in a certificate folder lead to, for the sandbox, which keeps those targets
// readable: the links' own folder is kept readable by its own rule, their targets may be
// anywhere.

#include <string>
#include <vector>

namespace rigscout::http {

// Appends to `paths` what the links in the folder `folder` lead to outside it. A link to a name
// in the folder itself (a target without a slash) adds nothing, nor does one whose target ends
// in a slash. The targets are grouped by their folder, in byte order of the folder's name: a
// folder that holds regular files only, each of them a target, is added whole (one rule in
// place of one a certificate: Debian's /etc/ssl/certs leads into
// /usr/share/ca-certificates/mozilla); otherwise each target that is a regular file is added by
// itself, in name order. A relative target is taken from the folder's real place, as the kernel
// follows it; when that place cannot be found, the folder adds nothing.
void appendLinkTargets(const std::string& folder, std::vector<std::string>& paths);

}  // namespace rigscout::http
