// SPDX-License-Identifier: MIT
#include "plugins.hpp"

#include "quarn_host.hpp"

namespace quarn_cli {

bool ensure_plugins(std::string &error)
{
    // Both statics outlive the call: a failed load is not tried again, and each later call hands
    // out the same saved message.
    static int state = 0;  // 0 not tried, 1 loaded, 2 failed
    static std::string load_error;
    if (state == 0) {
        state = quarn::load_plugins(quarn::default_plugin_path(), load_error) ? 1 : 2;
    }
    if (state == 2) {
        error = load_error;
        return false;
    }
    return true;
}

// A false return means only that the plug-ins did not load. An unknown target or option gives true
// with takes_argument false, the same answer as for an option without an argument.
bool option_takes_argument(std::string_view target, std::string_view name, bool &takes_argument,
                           std::string &error)
{
    if (!ensure_plugins(error))
        return false;
    takes_argument = false;
    for (const target_descriptor *d : quarn::registrations()) {
        // The null checks come before any use of the pointers, since comparing a string_view with
        // a null char pointer is undefined.
        if (d->target_name == nullptr || target != d->target_name || d->option_table == nullptr)
            continue;
        // The table has no stored length; an entry with a null name ends it.
        for (const option_entry *o = d->option_table; o->name != nullptr; ++o) {
            if (name == o->name && o->kind == KIND_TEXT) {
                takes_argument = true;
                return true;
            }
        }
    }
    return true;
}

} // namespace quarn_cli
