// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Plug-ins of other authors beside the NAT plug-in: a refused one stops
// nothing but itself, clashes are warned about, and the host's checks of
// callback texts end a rule with a clear fault.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

using namespace quarn_test;

std::string faulty_dir(const std::string &fault)
{
    return std::string(QUARN_FAULTY_PLUGIN_DIR) + "/" + fault;
}

std::vector<std::string> with_faulty(const std::string &fault)
{
    return {std::string("QUARN_PLUGIN_PATH=") + QUARN_PLUGIN_DIR + ":" + faulty_dir(fault),
            "QUARN_SERVICES=" + services_file()};
}

struct admission_case {
    const char *fault;
    const char *why;  // what the warning says after the descriptor's label
    bool named = true;
    const char *family = "IPv4";
};

// Shown by its fault, not its bytes (the padding after named is never
// written).
void PrintTo(const admission_case &c, std::ostream *out)
{
    *out << c.fault;
}

class PluginAdmission : public ::testing::TestWithParam<admission_case> {};

// The NAT targets go on working; the warning names the file, the
// descriptor and the fault; a rule for the refused target says why.
TEST_P(PluginAdmission, ARefusedPluginIsWarnedAboutAndStopsNothingElse)
{
    const admission_case &c = GetParam();
    const std::string path = faulty_dir(c.fault) + "/libqn_FAULTY.so";
    // The descriptor's name is shown only when it is a well-formed one.
    const std::string label = std::string("target descriptor 1 of 1 ") + (c.named ? "(FAULTY, " : "")
                              + (c.named ? c.family : "") + (c.named ? ", revision 0) " : "");
    const std::string warning =
        "quarn: warning: " + path + ": " + label + c.why + " (the plug-in is not loaded)\n";

    const run_result dnat = run(QUARN_BIN, {"-j", "DNAT", "--to-destination", "10.0.0.1", "-o", "save"},
                                with_faulty(c.fault));
    EXPECT_EQ(dnat.err, warning);
    EXPECT_EQ(dnat.out, "-j DNAT --to-destination 10.0.0.1\n");
    EXPECT_EQ(dnat.status, 0);

    const run_result targets = run(QUARN_BIN, {"--targets"}, with_faulty(c.fault));
    EXPECT_EQ(targets.err, warning);
    EXPECT_EQ(targets.out.find("FAU"), std::string::npos) << targets.out;
    EXPECT_EQ(targets.status, 0);

    if (c.named) {
        const run_result rule = run(QUARN_BIN, {"-j", "FAULTY", "--value", "1"}, with_faulty(c.fault));
        EXPECT_EQ(rule.err, warning + "quarn: unknown target \"FAULTY\" (its plug-in was refused: "
                                + path + ": " + label + c.why + ")\n");
        EXPECT_EQ(rule.out, "");
        EXPECT_EQ(rule.status, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PluginAdmission,
    ::testing::Values(
        admission_case{"second_size", "has second_size 12, not its data size 8"},
        admission_case{"option_id_40",
                       "has an option \"--value\" with id 40, not below 32 (the bit set of seen options)"},
        admission_case{"unknown_kind",
                       "has an option \"--value\" of kind 99, neither 0 (no argument) nor 10 (text)"},
        admission_case{"no_name", "has no name", false},
        admission_case{"empty_name", "has an empty name", false},
        admission_case{"spaced_name",
                       "has the name \"FAU LTY\", not one word of letters, digits, \"_\" and \"-\"", false},
        admission_case{"family_7", "has family 7, neither 2 (IPv4) nor 10 (IPv6)", true, "7"},
        admission_case{"empty_option_name", "has an option with an empty name (row 1)"},
        admission_case{"two_options_one_name", "has the option \"--flag\" twice"},
        admission_case{"missing_callback", "has no print callback"}),
    [](const ::testing::TestParamInfo<admission_case> &info) { return std::string(info.param.fault); });

// A plug-in alone in the path that is refused: its refusal is the error.
TEST(PluginAdmissionAlone, TheRefusalIsTheError)
{
    const std::string path = faulty_dir("second_size") + "/libqn_FAULTY.so";
    const run_result r = run(QUARN_BIN, {"--targets"},
                             {"QUARN_PLUGIN_PATH=" + faulty_dir("second_size"),
                              "QUARN_SERVICES=" + services_file()});
    EXPECT_EQ(r.err, "quarn: " + path
                         + ": target descriptor 1 of 1 (FAULTY, IPv4, revision 0) has second_size 12, "
                           "not its data size 8\n");
    EXPECT_EQ(r.status, 2);
}

// A file that is no shared object at all, beside the NAT plug-in.
TEST(PluginAdmissionAlone, AFileTooShortIsWarnedAbout)
{
    const std::string dir = scratch_dir::path() + "/short-plugin";
    fs::create_directories(dir);
    write_file("short-plugin/libqn_short.so", "");
    const run_result r = run(QUARN_BIN, {"-j", "DNAT", "--to-destination", "10.0.0.1", "-o", "save"},
                             {std::string("QUARN_PLUGIN_PATH=") + QUARN_PLUGIN_DIR + ":" + dir,
                              "QUARN_SERVICES=" + services_file()});
    EXPECT_NE(r.err.find("quarn: warning: " + dir + "/libqn_short.so: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" (the plug-in is not loaded)\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "-j DNAT --to-destination 10.0.0.1\n");
    EXPECT_EQ(r.status, 0);
}

// The same plug-in twice under two file names: the first registration is
// used, and the second is warned about.
TEST(PluginAdmissionAlone, ASecondRegistrationOfATargetIsWarnedAbout)
{
    const std::string dir = scratch_dir::path() + "/twice-plugin";
    fs::create_directories(dir);
    const std::string first = faulty_dir("none") + "/libqn_FAULTY.so";
    const std::string second = dir + "/libqn_FAULTY2.so";
    fs::copy_file(first, second, fs::copy_options::overwrite_existing);
    const run_result r = run(QUARN_BIN, {"-j", "FAULTY", "--value", "7", "-o", "save"},
                             {"QUARN_PLUGIN_PATH=" + faulty_dir("none") + ":" + dir,
                              "QUARN_SERVICES=" + services_file()});
    EXPECT_EQ(r.err, "quarn: warning: " + second + ": target FAULTY (IPv4, revision 0) is registered by "
                         + first + " already; the first registration is used\n");
    EXPECT_EQ(r.out, "-j FAULTY --value 7\n");
    EXPECT_EQ(r.status, 0);
}

// Another plug-in's registration of a name at another revision is warned
// about: a rule without -r takes the highest of them all.
TEST(PluginAdmissionAlone, ATargetNameOfAnotherPluginAtOtherRevisionsIsWarnedAbout)
{
    const std::string dir = scratch_dir::path() + "/revision-plugin";
    fs::create_directories(dir);
    const std::string first = faulty_dir("none") + "/libqn_FAULTY.so";
    const std::string second = dir + "/libqn_FAULTY_R1.so";
    fs::copy_file(faulty_dir("revision_1") + "/libqn_FAULTY.so", second, fs::copy_options::overwrite_existing);
    const run_result r = run(QUARN_BIN, {"-j", "FAULTY", "--value", "7", "-o", "data"},
                             {"QUARN_PLUGIN_PATH=" + faulty_dir("none") + ":" + dir,
                              "QUARN_SERVICES=" + services_file()});
    EXPECT_EQ(r.err, "quarn: warning: " + second
                         + ": target FAULTY (IPv4, revision 1) shares its name with the registrations of "
                         + first + " at other revisions; a rule without -r takes the highest revision of them all\n");
    EXPECT_EQ(r.out, "FAULTY IPv4 revision 1 (8 bytes): 07 00 00 00 01 00 00 00\n");
    EXPECT_EQ(r.status, 0);
}

// Another author's target with 20 bytes of data is no NAT range set: no NAT
// warning, no decoded record; the NAT plug-in's own still get both.
TEST(PluginAdmissionAlone, NatKnowledgeAppliesToTheNatPluginsOwnTargetsOnly)
{
    const std::vector<std::string> env = {
        std::string("QUARN_PLUGIN_PATH=") + QUARN_PLUGIN_DIR + ":" + QUARN_TAG20_PLUGIN_DIR,
        "QUARN_SERVICES=" + services_file()};
    const run_result plain = run(QUARN_BIN, {"-p", "tcp", "-j", "TAG20", "--tag", "42", "-o", "save"}, env);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out, "-p tcp -j TAG20 --tag 42\n");
    EXPECT_EQ(plain.status, 0);
    const run_result fatal =
        run(QUARN_BIN, {"--fatal-warnings", "-p", "tcp", "-j", "TAG20", "--tag", "42", "-o", "save"}, env);
    EXPECT_EQ(fatal.err, "");
    EXPECT_EQ(fatal.status, 0);
    const run_result json = run(QUARN_BIN, {"-p", "tcp", "-j", "TAG20", "--tag", "42", "-o", "json"}, env);
    EXPECT_NE(json.out.find("\"record\":null"), std::string::npos) << json.out;
    EXPECT_EQ(json.status, 0);
    const run_result nat =
        run(QUARN_BIN, {"-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1", "-o", "json"}, env);
    EXPECT_NE(nat.out.find("\"record\":{"), std::string::npos) << nat.out;
}

// A target option named like one of quarn's own is the target's after -j;
// quarn's own is reached before -j.
TEST(PluginAdmissionAlone, ATargetOptionNamedLikeAnOwnOneIsReachableAfterTheTarget)
{
    const std::vector<std::string> env = {"QUARN_PLUGIN_PATH=" + faulty_dir("own_option_name"),
                                          "QUARN_SERVICES=" + services_file()};
    const run_result after = run(QUARN_BIN, {"-o", "save", "-j", "FAULTY", "--output", "--value", "3"}, env);
    EXPECT_EQ(after.err, "");
    EXPECT_EQ(after.out, "-j FAULTY --value 3 --output\n");
    EXPECT_EQ(after.status, 0);
    const run_result before = run(QUARN_BIN, {"--output", "save", "-j", "FAULTY", "--value", "3"}, env);
    EXPECT_EQ(before.out, "-j FAULTY --value 3\n");
    EXPECT_EQ(before.status, 0);
}

} // namespace
