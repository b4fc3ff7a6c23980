// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
/*
 * A host program in C11: loads the installed plug-ins, lists what they
 * register, builds one DNAT rule from option words, shows it four ways, and
 * shows how a refused rule comes back. Then the same work into the
 * program's own memory (the calls of 12.1), as a program that handles many
 * rules does it: the data built into its own block, the texts written into
 * its own buffers (grown and asked for again when one is too short), and a
 * rule built and rendered in one call. Built against an installed quarn:
 *   find_package(quarn CONFIG REQUIRED) + target_link_libraries(app quarn::quarn)
 * or pkg-config's quarn.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <quarn/host.h>

/* Prints the message of a failed call and releases it; returns status.
 * Lack of memory is told by the status of the calls of 12.1, and by
 * quarn_failed_for_memory() after those of 12.0 (never by the message). */
static int report(const char *what, int status, char *message)
{
    if (status == QUARN_HOST_FAULT && quarn_failed_for_memory())
        status = QUARN_NO_MEMORY;
    printf("%s: %s (%d): %s\n", what, quarn_status_text(status), status,
           message != NULL ? message : "(no message)");
    quarn_free(message);
    return status;
}

/* A text buffer of the program's own, kept from rule to rule. */
struct room {
    char *text;
    size_t size;
};

/* The buffer a call writes into: all of the room. */
static quarn_text_buffer buffer_of(const struct room *room)
{
    quarn_text_buffer buffer = {room->text, room->size, 0};
    return buffer;
}

/* After a call into buffer succeeded: 1 when the text fitted; 0 when it
 * did not and the room has grown to hold it (make the call again); -1 when
 * there is no memory for that. */
static int fitted(struct room *room, const quarn_text_buffer *buffer)
{
    if (buffer->length < buffer->size)
        return 1;
    char *bigger = realloc(room->text, buffer->length + 1);
    if (bigger == NULL)
        return -1;
    printf("  (a text of %zu bytes in a buffer of %zu: grown to %zu)\n", buffer->length,
           buffer->size, buffer->length + 1);
    room->text = bigger;
    room->size = buffer->length + 1;
    return 0;
}

/* The texts of a stored rule that the calls below write. */
enum text_kind { LISTING, SAVE_TEXT, TRANSLATION };

/* The text of kind for the stored rule, into room, grown until it fits. */
static int render_into(const quarn_registration *target, const unsigned char *rule, size_t size,
                       enum text_kind kind, struct room *room, int *translated, char **message)
{
    for (;;) {
        quarn_text_buffer buffer = buffer_of(room);
        int status;
        if (kind == LISTING)
            status = quarn_list_rule_to(target, rule, size, 0, &buffer, message);
        else if (kind == SAVE_TEXT)
            status = quarn_save_rule_to(target, rule, size, &buffer, message);
        else
            status = quarn_translate_rule_to(target, rule, size, translated, &buffer, message);
        if (status != QUARN_OK)
            return status;
        const int done = fitted(room, &buffer);
        if (done != 0)
            return done == 1 ? QUARN_OK : QUARN_NO_MEMORY;
    }
}

/* Since 12.1: rules built into the program's block and their texts written
 * into the program's rooms, which start small here to show them grow. */
static int into_own_memory(const quarn_registration *dnat, const quarn_word *words,
                           size_t word_count)
{
    char *message = NULL;
    unsigned char rule[64];
    const size_t size = quarn_registration_data_size(dnat);
    if (size > sizeof rule)
        return report("into", QUARN_HOST_FAULT, NULL);
    int status = quarn_build_rule_into(dnat, 6, words, word_count, rule, size, &message);
    if (status != QUARN_OK)
        return report("into", status, message);

    struct room rooms[3] = {{malloc(16), 16}, {malloc(16), 16}, {malloc(64), 64}};
    if (rooms[0].text == NULL || rooms[1].text == NULL || rooms[2].text == NULL)
        status = QUARN_NO_MEMORY;
    int translated = 0;
    /* A text that does not fit is no failure: its length says how much room
     * it needs, and the call made again with that much gets all of it. */
    if (status == QUARN_OK)
        status = render_into(dnat, rule, size, LISTING, &rooms[LISTING], &translated, &message);
    if (status == QUARN_OK)
        printf("list_to: DNAT%s\n", rooms[LISTING].text);

    /* One call builds a rule and renders every text asked for; the data are
     * written even when a text did not fit, so that it can be asked for
     * again from them. */
    const quarn_word others[] = {{"--to-destination", 16}, {"10.0.0.2-10.0.0.3", 17},
                                 {"--persistent", 12}};
    if (status == QUARN_OK) {
        quarn_text_buffer buffers[3] = {buffer_of(&rooms[0]), buffer_of(&rooms[1]),
                                        buffer_of(&rooms[2])};
        status = quarn_build_and_render(dnat, 6, others, 3, rule, size, 0, &buffers[0],
                                        &buffers[1], &buffers[2], &translated, &message);
        for (int kind = LISTING; kind <= TRANSLATION && status == QUARN_OK; ++kind) {
            const int done = fitted(&rooms[kind], &buffers[kind]);
            if (done < 0)
                status = QUARN_NO_MEMORY;
            else if (done == 0)
                status = render_into(dnat, rule, size, (enum text_kind)kind, &rooms[kind],
                                     &translated, &message);
        }
    }
    if (status == QUARN_OK) {
        printf("build_and_render: list DNAT%s\n", rooms[LISTING].text);
        printf("build_and_render: save%s\n", rooms[SAVE_TEXT].text);
        printf("build_and_render: xlate %s\n", translated ? rooms[TRANSLATION].text : "(none)");
    }
    for (int kind = LISTING; kind <= TRANSLATION; ++kind)
        free(rooms[kind].text);
    return status == QUARN_OK ? status : report("into", status, message);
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

    /* The same rule again, into the program's own memory. Words need not
     * end in a NUL: each is its bytes and their length. */
    const quarn_word counted[] = {{"--to-destination", 16}, {"10.0.0.1:80-90", 14},
                                  {"--random", 8}};
    return into_own_memory(dnat, counted, sizeof counted / sizeof counted[0]) == QUARN_OK ? 0 : 1;
}
