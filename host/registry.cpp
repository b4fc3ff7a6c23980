// SPDX-License-Identifier: MIT
// The registry of target descriptors and the loading of plug-ins.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include "host_internal.hpp"

namespace {

std::vector<const target_descriptor *> &registry()
{
    static std::vector<const target_descriptor *> descriptors;
    return descriptors;
}

// Set while a registration refuses descriptors; load_plugins reports it.
std::string &registration_error()
{
    static std::string text;
    return text;
}

bool is_directory(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_plugin_file_name(std::string_view name)
{
    return name.size() > 9 && name.starts_with("libqn_") && name.ends_with(".so");
}

// The libqn_*.so file names in a directory, in name order; none when the
// directory cannot be read.
std::vector<std::string> plugin_files(const std::string &directory)
{
    std::vector<std::string> names;
    DIR *dir = opendir(directory.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent *entry = readdir(dir)) {
        if (is_plugin_file_name(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

extern "C" QN_EXPORT void quarn_register_targets(target_descriptor *descriptors, unsigned int count)
{
    if (descriptors == nullptr)
        return;
    for (unsigned int i = 0; i < count; ++i) {
        const target_descriptor &target = descriptors[i];
        if (target.version_text == nullptr
            || std::strcmp(target.version_text, QUARN_VERSION_TEXT) != 0) {
            // A descriptor made for another host library: its records may
            // not match ours, so it is not driven at all.
            registration_error() = "target " + std::string(quarn::detail::display_name(target))
                                   + " was built for \""
                                   + (target.version_text ? target.version_text : "")
                                   + "\", not " QUARN_VERSION_TEXT;
            continue;
        }
        if (target.target_name == nullptr) {
            // No rule could ever name it, and every listing would have to
            // make one up: refused like a descriptor of another library.
            registration_error() = "target descriptor " + std::to_string(i + 1) + " of "
                                   + std::to_string(count) + " has no name";
            continue;
        }
        registry().push_back(&target);
    }
}

namespace quarn {

std::string default_plugin_path()
{
    const char *variable = std::getenv("QUARN_PLUGIN_PATH");
    if (variable != nullptr && *variable != '\0')
        return variable;
    // The build tree mirrors the installed one: the plug-ins lie in quarn/
    // beside this library (lib/libquarn.so.12, lib/quarn/libqn_DNAT.so).
    Dl_info info;
    if (dladdr(reinterpret_cast<const void *>(&quarn_register_targets), &info) != 0
        && info.dli_fname != nullptr) {
        std::string library = info.dli_fname;
        std::size_t slash = library.rfind('/');
        if (slash != std::string::npos) {
            std::string beside = library.substr(0, slash) + "/quarn";
            if (is_directory(beside))
                return beside;
        }
    }
    return QUARN_INSTALL_PLUGIN_DIR;
}

bool load_plugins(const std::string &directories, std::string &error)
{
    std::vector<std::string> loaded;  // file names; an earlier directory wins
    std::size_t start = 0;
    while (start <= directories.size()) {
        std::size_t colon = directories.find(':', start);
        if (colon == std::string::npos)
            colon = directories.size();
        std::string directory = directories.substr(start, colon - start);
        start = colon + 1;
        if (directory.empty())
            continue;
        for (const std::string &name : plugin_files(directory)) {
            if (std::find(loaded.begin(), loaded.end(), name) != loaded.end())
                continue;
            std::string path = directory + "/" + name;
            registration_error().clear();
            if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
                const char *reason = dlerror();
                error = reason != nullptr ? reason : "cannot load " + path;
                return false;
            }
            if (!registration_error().empty()) {
                error = path + ": " + registration_error();
                return false;
            }
            loaded.push_back(name);
        }
    }
    if (loaded.empty()) {
        error = "no plug-in found in " + directories;
        return false;
    }
    // A plug-in loaded before registers nothing again, which is fine; a
    // set of plug-ins that registers nothing at all is not.
    if (registry().empty()) {
        error = "no target registered by the plug-ins in " + directories;
        return false;
    }
    return true;
}

std::span<const target_descriptor *const> registrations()
{
    return registry();
}

std::string family_name(uint16_t family)
{
    switch (family) {
    case 2:
        return "IPv4";
    case 10:
        return "IPv6";
    default:
        return std::to_string(family);
    }
}

const target_descriptor *find_target(std::string_view name, uint16_t family, int revision,
                                     std::string &error)
{
    // A rule-set host looks a target up for every rule: the search itself
    // allocates nothing; only a refusal gathers what its message lists.
    bool name_known = false;
    bool family_known = false;
    const target_descriptor *chosen = nullptr;
    for (const target_descriptor *target : registry()) {
        if (target->target_name == nullptr || name != target->target_name)
            continue;
        name_known = true;
        if (target->family != family)
            continue;
        family_known = true;
        // The first registration of a revision wins over a later copy.
        if (revision >= 0) {
            if (target->revision == revision && chosen == nullptr)
                chosen = target;
        } else if (chosen == nullptr || target->revision > chosen->revision) {
            chosen = target;
        }
    }
    if (chosen != nullptr)
        return chosen;
    std::string quoted(name);
    if (!name_known) {
        error = "unknown target \"" + quoted + "\"";
    } else if (!family_known) {
        error = "target " + quoted + " is not available for " + family_name(family);
    } else {
        std::vector<int> revisions;
        for (const target_descriptor *target : registry())
            if (target->target_name != nullptr && name == target->target_name
                && target->family == family)
                revisions.push_back(target->revision);
        std::sort(revisions.begin(), revisions.end());
        revisions.erase(std::unique(revisions.begin(), revisions.end()), revisions.end());
        error = "target " + quoted + " has no revision " + std::to_string(revision) + " for "
                + family_name(family) + " (revisions: ";
        for (std::size_t i = 0; i < revisions.size(); ++i)
            error += (i != 0 ? ", " : "") + std::to_string(revisions[i]);
        error += ")";
    }
    return nullptr;
}

} // namespace quarn
