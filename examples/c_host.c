// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
/*
 * A host program in C11: loads the installed plug-ins, lists what they
 * register, builds one DNAT rule from option words, shows it four ways, and
 * shows how a refused rule comes back. Built against an installed quarn:
 *   find_package(quarn CONFIG REQUIRED) + target_link_libraries(app quarn::quarn)
 * or pkg-config's quarn.
 */
#include <stdio.h>

#include <quarn/host.h>

/* Prints the message of a failed call and releases it; returns status. */
static int report(const char *what, int status, char *message)
{
    printf("%s: %s (%d): %s\n", what, quarn_status_text(status), status,
           message != NULL ? message : "(no message)");
    quarn_free(message);
    return status;
}

int main(void)
{
    char *message = NULL;
    int status;

    printf("library %s, headers %s\n", quarn_version(), QUARN_VERSION_STRING);
    if (quarn_version_number() / 10000 != QUARN_VERSION_MAJOR)
        return 1;

    /* NULL: $QUARN_PLUGIN_PATH, else the plug-ins installed beside the library. */
    status = quarn_load_plugins(NULL, &message);
    if (status != QUARN_OK)
        return report("load", status, message);
    for (size_t i = 0; i < quarn_registration_count(); ++i) {
        const quarn_registration *target = quarn_registration_at(i);
        printf("target %s, %s, revision %u, %zu bytes, options", quarn_registration_name(target),
               quarn_family_name(quarn_registration_family(target)),
               quarn_registration_revision(target), quarn_registration_data_size(target));
        unsigned int flags = 0;
        const char *option;
        for (size_t o = 0; (option = quarn_registration_option(target, o, &flags)) != NULL; ++o)
            printf(" --%s%s%s", option, flags & QUARN_OPTION_ARGUMENT ? " VALUE" : "",
                   flags & QUARN_OPTION_REQUIRED ? " (required)" : "");
        printf("\n");
    }

    /* DNAT for IPv4 at its highest revision, on a TCP rule (protocol 6). */
    const quarn_registration *dnat = quarn_find_target("DNAT", QUARN_FAMILY_IPV4, -1, &message);
    if (dnat == NULL)
        return report("find", QUARN_BAD_INPUT, message);
    const size_t size = quarn_registration_data_size(dnat);
    const char *const words[] = {"--to-destination", "10.0.0.1:80-90", "--random"};
    unsigned char *data = NULL;
    status = quarn_build_rule(dnat, 6, words, sizeof words / sizeof words[0], &data, &message);
    if (status != QUARN_OK)
        return report("build", status, message);

    printf("data:");
    for (size_t i = 0; i < size; ++i)
        printf(" %02x", data[i]);
    printf("\n");

    char *text = NULL;
    if ((status = quarn_list_rule(dnat, data, size, 0, &text, &message)) != QUARN_OK)
        return report("list", status, message);
    printf("list: DNAT%s\n", text);
    quarn_free(text);
    if ((status = quarn_save_rule(dnat, data, size, &text, &message)) != QUARN_OK)
        return report("save", status, message);
    printf("save:%s\n", text);
    quarn_free(text);
    int translated = 0;
    status = quarn_translate_rule(dnat, data, size, &translated, &text, &message);
    if (status != QUARN_OK)
        return report("xlate", status, message);
    printf("xlate: %s\n", translated ? text : "(none)");
    quarn_free(text);
    quarn_free(data);

    /* Ports without a protocol that has them: the plug-in refuses the rule,
     * and the program goes on with the exact message in hand. */
    const char *const bad[] = {"--to-destination", "10.0.0.1:80"};
    status = quarn_build_rule(dnat, 0, bad, 2, &data, &message);
    report("refused", status, message);

    /* Names the library does not know come back the same way. */
    if (quarn_find_target("DNTA", QUARN_FAMILY_IPV4, -1, &message) == NULL)
        report("refused", QUARN_BAD_INPUT, message);
    return 0;
}
