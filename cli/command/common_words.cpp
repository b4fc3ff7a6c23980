// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/common_words.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "command/own_options.hpp"
#include "command/plugins.hpp"
#include "nat/protocols.hpp"
#include "rule/registrations.hpp"
#include "rule/rule_numbers.hpp"

namespace quarn_cli {

namespace {

// The bit of request.given that own option c sets.
uint64_t given_bit(char c)
{
    return uint64_t{1} << (find_short_option(c) - own_options().data());
}

// What word (after -j) is to the fast path: the arity of the option of the
// words' registration that it names whole, or unknown when the general path
// must decide. The registration is found on the first call.
class target_words {
public:
    // uses: where the uses of the options found are put (option_uses), or
    // nullptr.
    target_words(const rule_request &request, std::vector<target_option_use> *uses)
        : request_(request), uses_(uses)
    {
    }

    option_arity operator()(std::string_view, std::string_view word)
    {
        // Only a whole "--name" of the registration's table that is none of
        // quarn's own; anything else is the general path's to sort.
        if (!found_) {
            std::string ignored;
            target_ = find_registration(request_.target, request_.family, request_.revision, ignored);
            found_ = true;
        }
        known_option option;
        if (target_ == nullptr || !find_known_option(target_, word, option) || option.own_name)
            return option_arity::unknown;
        if (uses_ != nullptr) {
            // The word goes to the end of the options, its argument after it
            // (set_values).
            target_option_use &use = uses_->emplace_back();
            use.word = request_.options.size();
            use.option = option.info;
            if (option.takes_argument) {
                use.has_value = true;
                use.value_word = use.word + 1;
            }
        }
        return option.takes_argument ? option_arity::one : option_arity::none;
    }

    // The registration found, if any (after the words are sorted: that of
    // their -j, -4/-6 and -r).
    quarn::registration target() const { return found_ ? target_ : nullptr; }

    // The arguments of the uses found, once the words are sorted.
    void set_values(std::span<const std::string_view> options) const
    {
        for (target_option_use &use : *uses_)
            if (use.has_value)
                use.value = options[use.value_word];
    }

private:
    const rule_request &request_;
    std::vector<target_option_use> *uses_;  // the options the words name, in order
    quarn::registration target_ = nullptr;
    bool found_ = false;
};

// -p's protocol: a number, or a name in lower case, read at once; any
// other text by the general reader (which takes names in any case).
bool common_protocol(std::string_view text, uint16_t &protocol)
{
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        unsigned number = 0;
        if (!parse_small_number(text, 255, number))
            return false;
        protocol = static_cast<uint16_t>(number);
        return true;
    }
    for (const protocol_entry &p : protocols())
        if (p.word && p.name == text) {
            protocol = p.number;
            return true;
        }
    return parse_protocol(text, protocol);
}

// sort_common_words with any callable lookup, so that the registrations'
// own lookup is called without a std::function.
template <typename Lookup>
bool sort_words(std::span<const std::string_view> words, Lookup &&lookup, rule_request &r)
{
    static const uint64_t ipv4 = given_bit('4'), ipv6 = given_bit('6'), protocol = given_bit('p'),
                          revision = given_bit('r'), target = given_bit('j');
    const size_t count = words.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string_view word = words[i];
        if (r.target_given) {
            if (word.size() < 3 || word[0] != '-' || word[1] != '-')
                return false;
            const option_arity arity = lookup(r.target, word);
            // Not a word the target's table names, or one that several of its
            // options begin: the general path decides.
            if ((arity != option_arity::one && arity != option_arity::none) ||
                (arity == option_arity::one && i + 1 == count))
                return false;
            r.options.push_back(word);
            if (arity == option_arity::one)
                r.options.push_back(words[++i]);
            continue;
        }
        if (word.size() != 2 || word[0] != '-')
            return false;
        uint64_t bit = 0;
        switch (word[1]) {
        case '4':
        case '6':
            if (r.family_given)
                return false;
            bit = word[1] == '4' ? ipv4 : ipv6;
            r.family_given = true;
            r.family = word[1] == '4' ? 2 : 10;
            break;
        case 'p':
            if (r.protocol_given || i + 1 == count || !common_protocol(words[i + 1], r.protocol))
                return false;
            bit = protocol;
            r.protocol_given = true;
            ++i;
            break;
        case 'r': {
            unsigned number = 0;
            if ((r.given & revision) != 0 || i + 1 == count ||
                !parse_small_number(words[i + 1], 255, number))
                return false;
            bit = revision;
            r.revision = static_cast<int>(number);
            ++i;
            break;
        }
        case 'j':
            if (i + 1 == count)
                return false;
            bit = target;
            r.target = words[++i];
            r.target_given = true;
            break;
        default:
            return false;
        }
        r.given |= bit;
    }
    return true;
}

} // namespace

bool sort_common_words(std::span<const std::string_view> words, rule_request &request,
                       bool with_option_uses)
{
    request.clear();
    target_words lookup(request, with_option_uses ? &request.option_uses : nullptr);
    if (!sort_words(words, lookup, request)) {
        request.option_uses.clear();
        return false;
    }
    request.found_target = lookup.target();
    if (with_option_uses) {
        lookup.set_values(request.options);
        request.option_uses_given = true;
    }
    return true;
}

bool sort_common_words(std::span<const std::string_view> words, const common_option_lookup &lookup,
                       rule_request &request)
{
    request.clear();
    return sort_words(words, lookup, request);
}

} // namespace quarn_cli
