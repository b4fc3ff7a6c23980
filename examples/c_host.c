// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
/*
 * A host program in C11: loads the installed plug-ins, lists what they
 * register, builds one DNAT rule from option words, shows it four ways, and
 * shows how a refused rule comes back. Built against an installed quarn:
 *   find_package(quarn CONFIG REQUIRED) + target_link_libraries(app quarn::quarn)
 */
#include <stdio.h>

#include <quarn/host.h>

/* Prints the message of a failed call and releases it; returns status. */
static int report(const char *what, int status, char *message)
{
    printf("%s: status %d: %s\n", what, status, message != NULL ? message : "(no message)");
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
    if (status != 0)
        return report("load", status, message);
    for (size_t i = 0; i < quarn_registration_count(); ++i) {
        const target_descriptor *target = quarn_registration(i);
        printf("target %s, family %u, revision %u, %zu bytes\n", target->target_name,
               (unsigned)target->family, (unsigned)target->revision, target->data_size);
    }

    /* DNAT for IPv4 at its highest revision, on a TCP rule (protocol 6). */
    const target_descriptor *dnat = quarn_find_target("DNAT", 2, -1, &message);
    if (dnat == NULL)
        return report("find", 2, message);
    const char *const words[] = {"--to-destination", "10.0.0.1:80-90", "--random"};
    unsigned char *data = NULL;
    status = quarn_build_rule(dnat, 6, words, sizeof words / sizeof words[0], &data, &message);
    if (status != 0)
        return report("build", status, message);

    printf("data:");
    for (size_t i = 0; i < dnat->data_size; ++i)
        printf(" %02x", data[i]);
    printf("\n");

    char *text = NULL;
    if ((status = quarn_list_rule(dnat, data, dnat->data_size, 0, &text, &message)) != 0)
        return report("list", status, message);
    printf("list: DNAT%s\n", text);
    quarn_free(text);
    if ((status = quarn_save_rule(dnat, data, dnat->data_size, &text, &message)) != 0)
        return report("save", status, message);
    printf("save:%s\n", text);
    quarn_free(text);
    int translated = 0;
    status = quarn_translate_rule(dnat, data, dnat->data_size, &translated, &text, &message);
    if (status != 0)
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
    if (quarn_find_target("DNTA", 2, -1, &message) == NULL)
        report("refused", 2, message);
    return 0;
}
