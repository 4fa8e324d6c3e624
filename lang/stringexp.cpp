// Compiling and evaluating string literals. The compiler walks the literal
// once, remembering the previous character so that a backslash escapes the
// character after it; "$" starts a substitution whose name is the longest run
// of letters, digits, "_" and "-", optionally followed by a {n} list index or
// an [n] array index.
#include "lang/stringexp.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lang/evaluation.h"
#include "lang/runtime.h"
#include "util/memory.h"
#include "util/text.h"

// The cast matters: isalnum is undefined for negative values, which a plain char can hold for
// bytes above 127. Since "-" counts, "$a-b" names one variable "a-b", not "a" followed by "-b".
static bool isNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// Builds the literal text without its substitutions and notes for each one the offset where its
// value goes. "x=$x!" becomes the text "x=!" with one substitution at position 2. Answers null
// after a parse error; a null text compiles like an empty one. `text` is neither changed nor
// freed.
zaExp *zaNewStringExp(char *text, zaMethod *method, zaObject *object, const char *file, int line) {
    std::string output;
    std::vector<zaStringSubstitution *> substitutions;
    bool failed = false;
    char previous = 0;
    size_t length = text ? std::strlen(text) : 0;
    size_t i = 0;
    while (i < length) {
        char c = text[i];
        // The backslash is already in the output, so a known escape overwrites that last character
        // instead of adding one.
        if (previous == '\\') {
            if (c == 'n') {
                output.back() = '\n';
                previous = '\n';
            } else if (c == 't') {
                output.back() = '\t';
                previous = '\t';
            } else if (c == '"') {
                output.back() = '"';
                previous = '"';
            } else if (c == '\\') {
                // Clearing `previous` ends the escape, so the second backslash cannot escape what
                // follows: two backslashes and an "n" give one backslash and an "n", not a line
                // break.
                previous = 0;  // the output keeps the one backslash
            } else {
                // Any other character is kept along with its backslash. A "$" arriving here is
                // plain text and starts no substitution.
                output += c;
                previous = c;
            }
            i++;
            continue;
        }
        if (c != '$') {
            output += c;
            previous = c;
            i++;
            continue;
        }
        // A substitution.
        i++;
        size_t nameStart = i;
        while (i < length && isNameCharacter(text[i])) i++;
        if (nameStart == length) break;  // a "$" at the very end is dropped
        std::string name(text + nameStart, i - nameStart);
        zaExp *expression = nullptr;
        if (i < length && (text[i] == '{' || text[i] == '[')) {
            char open = text[i];
            char close = open == '{' ? '}' : ']';
            size_t j = i + 1;
            while (j < length &&
                   (text[j] == ' ' || text[j] == '\t' || std::isdigit(static_cast<unsigned char>(text[j]))))
                j++;
            // Only digits, spaces and tabs may stand before the closing bracket. Otherwise
            // `expression` stays null and the whole literal is refused below.
            if (j < length && text[j] == close) {
                // atoi skips leading blanks and stops at the first character that is no digit, so
                // "{ 3 }" gives 3 and "{}" gives 0.
                int index = std::atoi(std::string(text + i + 1, j - i - 1).c_str());
                if (open == '{') {
                    // The index node is made only once the load exists, so a failed load leaves
                    // nothing to free.
                    zaExp *load = zaNewLoadExp(method, object, name.c_str(), file, line);
                    if (load)
                        expression = zaNewListIndexExp(load, zaNewIntExp(index, file, line), file, line);
                } else {
                    // A refused array reference leaves its index node to us.
                    zaExp *indexExp = zaNewIntExp(index, file, line);
                    expression = zaNewArrayIndexExp(method, object, name.c_str(), indexExp, file, line);
                    if (!expression) zaFreeExp(indexExp);
                }
                i = j + 1;
            }
        } else {
            expression = zaNewLoadExp(method, object, name.c_str(), file, line);
        }
        if (!expression) {
            zaParseError(object ? object->engine : nullptr, ERR_UNKNOWN_SYMBOL,
                         "Error locating variable \"%s\" while parsing string", name.c_str());
            failed = true;
            break;
        }
        auto *substitution = static_cast<zaStringSubstitution *>(slMalloc(sizeof(zaStringSubstitution)));
        substitution->expression = expression;
        // An offset into the output built so far, not into the source text, since escapes and "$"
        // names make the two differ.
        substitution->position = static_cast<int>(output.size());
        substitutions.push_back(substitution);
        previous = 0;
    }
    // The substitution that failed was never added to the vector, so this releases exactly the
    // ones completed before it. The payload is not allocated yet.
    if (failed) {
        for (zaStringSubstitution *substitution : substitutions) {
            zaFreeExp(substitution->expression);
            slFree(substitution);
        }
        return nullptr;
    }
    auto *payload = static_cast<zaStringExp *>(slMalloc(sizeof(zaStringExp)));
    payload->text = slStrdup(output.c_str());
    payload->length = static_cast<int>(output.size());
    payload->substitutions = slNewArray(static_cast<int>(substitutions.size()), 0);
    // The substitution that comes last in the text first.
    for (size_t k = 0; k < substitutions.size(); k++)
        payload->substitutions->data[k] = substitutions[substitutions.size() - 1 - k];
    return zaNewExp(payload, ET_STRING, file, line);
}

namespace {
// The text of one substitution: a string value's own text, or the text form
// of any other value, owned by `formatted` when one was made.
struct SubstitutionText {
    zaEval value;
    zaEval formatted;
    const char *text;
    size_t length;
    char digits[kIntTextSize];  // an int's text, formatted in place
};
}  // namespace

// Evaluates every substitution first, adding up the lengths, then allocates once and splices. With
// x at 5, "x=$x!" needs 3 + 1 characters plus the terminator: "x=" is copied, then "5", then "!".
int zaProcessString(zaStringExp *payload, zaInstance *instance, zaEval *result) {
    result->type = AT_STRING;
    int count = payload->substitutions ? payload->substitutions->count : 0;
    if (count == 0) {
        // Without substitutions the result points straight at the payload's text and is marked
        // borrowed, so it must not be freed through the result or used after the payload is gone.
        result->borrowed = 1;
        result->values.stringValue = payload->text;
        return 1;
    }
    constexpr int kInline = 8;
    SubstitutionText inlineTexts[kInline];
    std::vector<SubstitutionText> moreTexts;
    SubstitutionText *texts = inlineTexts;
    // Up to eight substitutions need no heap array. The vector gets its full size before the loop
    // because `text` may point at an element's own `digits`, which would dangle if the elements
    // moved.
    if (count > kInline) {
        moreTexts.resize(static_cast<size_t>(count));
        texts = moreTexts.data();
    }
    size_t total = static_cast<size_t>(payload->length);
    for (int k = 0; k < count; k++) {
        auto *substitution = static_cast<zaStringSubstitution *>(payload->substitutions->data[k]);
        SubstitutionText &t = texts[k];
        // Set to null first because the release loop at the end runs over every `formatted`,
        // including those the int and string cases never fill.
        zaEvalSetNull(&t.formatted);
        zaEvalExp(substitution->expression, instance, &t.value);
        // Stays in place when the value cannot be formatted, so such a substitution adds nothing
        // to the string.
        t.text = "";
        if (t.value.type == AT_INT) {
            t.text = t.digits;
            t.length = zaFormatInt(t.value.values.intValue, t.digits);
            total += t.length;
            continue;
        }
        if (t.value.type == AT_STRING && t.value.values.stringValue) {
            t.text = t.value.values.stringValue;
        } else if (zaFormatEvaluation(&t.value, instance, &t.formatted) == 1 &&
                   t.formatted.values.stringValue) {
            t.text = t.formatted.values.stringValue;
        }
        t.length = std::strlen(t.text);
        total += t.length;
    }
    // Substitutions are stored last first: splice them in text order.
    auto *out = static_cast<char *>(slMalloc(total + 1));
    char *cursor = out;
    int copied = 0;
    for (int k = count - 1; k >= 0; k--) {
        auto *substitution = static_cast<zaStringSubstitution *>(payload->substitutions->data[k]);
        // `copied` counts the literal characters already written. Positions never decrease in text
        // order, so this is zero for adjacent substitutions such as "$a$b" and never negative.
        size_t literal = static_cast<size_t>(substitution->position - copied);
        std::memcpy(cursor, payload->text + copied, literal);
        cursor += literal;
        copied = substitution->position;
        std::memcpy(cursor, texts[k].text, texts[k].length);
        cursor += texts[k].length;
    }
    std::memcpy(cursor, payload->text + copied, static_cast<size_t>(payload->length - copied));
    cursor += payload->length - copied;
    *cursor = 0;
    // Released only now, since the `text` pointers may refer to strings owned by these records
    // until the copying is done.
    for (int k = 0; k < count; k++) {
        zaUnretainEval(&texts[k].formatted);
        zaUnretainEval(&texts[k].value);
    }
    result->type = AT_STRING;
    result->borrowed = 0;
    result->values.stringValue = out;
    return 1;
}

// Frees the tree that zaNewStringExp built; null is accepted. The substitution records go before
// the array, which is the only way to reach them.
void zaFreeStringExp(zaStringExp *payload) {
    if (!payload) return;
    if (payload->substitutions) {
        for (int k = 0; k < payload->substitutions->count; k++) {
            auto *substitution = static_cast<zaStringSubstitution *>(payload->substitutions->data[k]);
            zaFreeExp(substitution->expression);
            if (!substitution->borrowed) slFree(substitution->text);
            slFree(substitution);
        }
        slFreeArray(payload->substitutions);
    }
    slFree(payload->text);
    slFree(payload);
}
