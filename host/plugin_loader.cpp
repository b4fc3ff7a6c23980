// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Loading plug-ins: the libqn_*.so files of the plug-in path, opened in
// name order, each registering its descriptors as it loads.
#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include "host_internal.hpp"
#include "registry_store.hpp"

namespace {

using quarn::detail::registration_error;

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
    // Closed however the listing ends (out of memory included).
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(directory.c_str()), closedir);
    if (dir == nullptr)
        return names;
    while (const dirent *entry = readdir(dir.get())) {
        if (is_plugin_file_name(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

namespace quarn::detail {

std::string default_plugin_path()
{
    // secure_getenv: in a program running with more privileges than its
    // user (set-user-ID, file capabilities), the user's environment does
    // not choose the code the program loads; there the variable counts as
    // unset.
    const char *variable = secure_getenv("QUARN_PLUGIN_PATH");
    if (variable != nullptr && *variable != '\0')
        return variable;
    // The build tree mirrors the installed one: the plug-ins lie in the
    // folder of this ABI beside this library (lib/libquarn.so.12,
    // lib/quarn-12/libqn_DNAT.so), then in the folder of earlier releases
    // (lib/quarn/); those of the two that exist.
    Dl_info info;
    if (dladdr(reinterpret_cast<const void *>(&quarn_register_targets), &info) != 0
        && info.dli_fname != nullptr) {
        std::string library = info.dli_fname;
        std::size_t slash = library.rfind('/');
        if (slash != std::string::npos) {
            std::string beside;
            for (const char *name : {QUARN_PLUGIN_DIR_NAME, QUARN_OLD_PLUGIN_DIR_NAME}) {
                const std::string directory = library.substr(0, slash + 1) + name;
                if (is_directory(directory))
                    beside += (beside.empty() ? "" : ":") + directory;
            }
            if (!beside.empty())
                return beside;
        }
    }
    return QUARN_INSTALL_PLUGIN_PATH;
}

namespace {

// The files refused before, with the refusal, so that a second load of
// one reports the same refusal (its constructor does not run again).
std::vector<std::pair<std::string, std::string>> &refused_files()
{
    static std::vector<std::pair<std::string, std::string>> files;
    return files;
}

// Whether dlopen failed for lack of memory: ENOMEM left in errno, or the
// loader's own words for it (it has no other way to say so).
bool loader_lacked_memory(int open_error, const char *reason)
{
    if (open_error == ENOMEM)
        return true;
    if (reason == nullptr)
        return false;
    // A mapping the address space has no room for leaves errno 0 and only
    // says that the segment failed to map.
    const std::string_view text(reason);
    return text.find("Cannot allocate memory") != text.npos
           || text.find("cannot allocate") != text.npos || text.ends_with(": out of memory")
           || text == out_of_memory_message
           || (open_error == 0 && text.find("failed to map segment") != text.npos);
}

// Opens the plug-in at path; its constructor registers its descriptors
// (and may call nothing else of the host), all of them or none. Empty,
// or why nothing of it is registered ("PATH: why").
std::string open_plugin(const std::string &path)
{
    for (const auto &[file, refusal] : refused_files())
        if (file == path)
            return refusal;
    detail::begin_staging();
    detail::set_constructor_running(true);
    errno = 0;
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const int open_error = errno;
    detail::set_constructor_running(false);
    std::string refused = detail::end_staging(path);
    std::string refusal;
    if (handle == nullptr) {
        const char *reason = dlerror();
        // The file may be fine: there was no room to map it. That is the
        // program's lack of memory, never a fault of the plug-in or the
        // user, and a later load may succeed.
        if (loader_lacked_memory(open_error, reason))
            throw std::bad_alloc();
        refusal = reason != nullptr ? reason : "cannot load " + path;
        detail::note_problem({refusal, true, {}});
    } else if (!refused.empty()) {
        // Its code stays loaded (its constructor may have left handlers
        // behind), but nothing reaches it.
        refusal = path + ": " + refused;
    }
    if (!refusal.empty())
        refused_files().emplace_back(path, refusal);
    return refusal;
}

bool load_admitted(const std::string &directories, std::string &error)
{
    std::vector<std::string> loaded;  // file names; an earlier directory wins
    std::string first_refusal;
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
            // A refused plug-in stops nothing but itself: load_problems()
            // holds why.
            std::string refusal = open_plugin(directory + "/" + name);
            if (!refusal.empty() && first_refusal.empty())
                first_refusal = std::move(refusal);
            loaded.push_back(name);
        }
    }
    if (loaded.empty()) {
        error = "no plug-in found in " + directories;
        return false;
    }
    // A plug-in loaded before registers nothing again, which is fine; a
    // set of plug-ins that registers nothing at all is not.
    if (registry().size() == 0) {
        error = !first_refusal.empty() ? first_refusal
                                       : "no target registered by the plug-ins in " + directories;
        return false;
    }
    return true;
}

} // namespace

bool load_plugin_file(const std::string &path, std::string &error)
{
    detail::host_call entry("load_plugin_file");
    if (!entry.admitted())
        return entry.refuse_into(error);
    return detail::memory_checked(error, [&] {
        const std::size_t before = registry().size();
        error = open_plugin(path);
        if (!error.empty())
            return false;
        if (registry().size() == before && registrations_of(path) == 0) {
            error = path + ": registers no target";
            return false;
        }
        return true;
    });
}

bool load_plugins(const std::string &directories, std::string &error)
{
    detail::host_call entry("load_plugins");
    if (!entry.admitted())
        return entry.refuse_into(error);
    return detail::memory_checked(error, [&] { return load_admitted(directories, error); });
}

} // namespace quarn::detail
