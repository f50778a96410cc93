// The call handler's parsing, side by side with nlohmann::json and simdjson doing the same
// validation: an object whose "id" is an int64, "method" a string and "params" an array, other
// keys ignored, missing or null ones zero, the last of duplicate keys winning.
//
// Ours reads the UTF-16 text the page sent; the references read UTF-8, so they are spared the
// conversion the program would need to use them. That conversion is measured on its own row.
// Every row counts the UTF-8 size of the message as its bytes.
#include "message_parsing/rpc_message.hpp"
#include "win/wide.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Message {
    std::string name;
    std::string utf8;
    std::wstring utf16;
    simdjson::padded_string padded;
};

// What every validator hands back, so the rows can be checked against each other.
struct Outcome {
    bool ok = false;
    std::int64_t id = 0;
    std::size_t methodLength = 0;
    std::size_t paramCount = 0;

    bool operator==(const Outcome&) const = default;
};

// One element of a page's typical payload: a node of an order flow chart.
std::string node(int i) {
    const std::string n = std::to_string(i);
    return R"({"id":)" + n + R"(,"x":)" + n + R"(.5,"y":-3.25e1,"label":"Auftrag \")" + n +
           R"(\" \u00fcbernommen","tags":["open","late"],"done":false,"next":null})";
}

std::string callWithParams(std::size_t size) {
    std::string text = R"({"id":42,"method":"chart.update","params":[)";
    for (int i = 0; text.size() < size - 2; ++i) {
        if (i > 0) {
            text += ',';
        }
        text += node(i);
    }
    return text + "]}";
}

std::string deepCall(std::size_t depth) {
    return R"({"id":3,"method":"tree","params":[)" + std::string(depth, '[') +
           std::string(depth, ']') + "]}";
}

Message makeMessage(std::string name, std::string utf8) {
    std::wstring utf16 = *qp::toWide(utf8);
    simdjson::padded_string padded(utf8);
    return {std::move(name), std::move(utf8), std::move(utf16), std::move(padded)};
}

std::vector<Message> makeMessages() {
    std::vector<Message> messages;
    messages.push_back(
        makeMessage("call_60B", R"({"id":7,"method":"orders.save","params":[1,"two",true,null]})"));
    messages.push_back(makeMessage("params_10KB", callWithParams(10 * 1024)));
    messages.push_back(makeMessage("params_1MB", callWithParams(1024 * 1024)));
    messages.push_back(makeMessage("not_json", "hello"));
    messages.push_back(makeMessage("deep_10000", deepCall(10000)));
    return messages;
}

Outcome ours(const Message& m) {
    const qp::RpcParse parsed = qp::parseRpcMessage(m.utf16);
    return {parsed.ok, parsed.call.id, parsed.call.method.size(), parsed.call.paramCount};
}

// The usual way to use nlohmann::json: parse into a document, then look at it.
Outcome nlohmannDom(const Message& m) {
    using nlohmann::json;
    const json doc = json::parse(m.utf8, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return {};
    }
    Outcome out;
    if (const auto id = doc.find("id"); id != doc.end() && !id->is_null()) {
        if (!id->is_number_integer() ||
            (id->is_number_unsigned() &&
             id->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())) {
            return {};
        }
        out.id = id->get<std::int64_t>();
    }
    if (const auto method = doc.find("method"); method != doc.end() && !method->is_null()) {
        if (!method->is_string()) {
            return {};
        }
        out.methodLength = std::string(method->get_ref<const std::string&>()).size();
    }
    if (const auto params = doc.find("params"); params != doc.end() && !params->is_null()) {
        if (!params->is_array()) {
            return {};
        }
        out.paramCount = params->size();
    }
    out.ok = true;
    return out;
}

// nlohmann::json's event interface: the same checks without building a document.
class NlohmannCallReader : public nlohmann::json_sax<nlohmann::json> {
  public:
    Outcome outcome() const {
        if (!topIsObject_ || idBad_ || methodBad_ || paramsBad_) {
            return {};
        }
        return {true, id_, method_.size(), paramCount_};
    }

    bool null() override {
        value(Kind::null);
        return true;
    }
    bool boolean(bool) override {
        value(Kind::other);
        return true;
    }
    bool number_integer(number_integer_t v) override {
        if (value(Kind::integer) && field_ == Field::id) {
            id_ = v;
        }
        return true;
    }
    bool number_unsigned(number_unsigned_t v) override {
        const bool fits = v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (value(fits ? Kind::integer : Kind::other) && field_ == Field::id && fits) {
            id_ = static_cast<std::int64_t>(v);
        }
        return true;
    }
    bool number_float(number_float_t, const string_t&) override {
        value(Kind::other);
        return true;
    }
    bool string(string_t& s) override {
        if (value(Kind::string) && field_ == Field::method) {
            method_ = s;
        }
        return true;
    }
    bool binary(binary_t&) override {
        value(Kind::other);
        return true;
    }
    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            topIsObject_ = true;
        }
        value(Kind::other);
        ++depth_;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        if (value(Kind::array) && field_ == Field::params) {
            paramsOpen_ = true;
            paramCount_ = 0;
        }
        ++depth_;
        return true;
    }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        if (depth_ == 1) {
            field_ = k == "id"       ? Field::id
                     : k == "method" ? Field::method
                     : k == "params" ? Field::params
                                     : Field::other;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        topIsObject_ = false;
        return false;
    }

  private:
    enum class Field { other, id, method, params };
    enum class Kind { null, integer, string, array, other };

    // Notes a value starting at the current place; true when it is the field's own kind.
    bool value(Kind kind) {
        if (paramsOpen_ && depth_ == 2) {
            ++paramCount_;
        }
        if (depth_ != 1 || !topIsObject_) {
            return false;
        }
        const bool null = kind == Kind::null;
        switch (field_) {
        case Field::id:
            idBad_ = !null && kind != Kind::integer;
            id_ = 0;
            return kind == Kind::integer;
        case Field::method:
            methodBad_ = !null && kind != Kind::string;
            method_.clear();
            return kind == Kind::string;
        case Field::params:
            paramsBad_ = !null && kind != Kind::array;
            paramCount_ = 0;
            return kind == Kind::array;
        case Field::other:
            break;
        }
        return false;
    }

    bool close() {
        if (depth_ == 2) {
            paramsOpen_ = false;
        }
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    bool topIsObject_ = false;
    Field field_ = Field::other;
    bool paramsOpen_ = false;
    bool idBad_ = false;
    bool methodBad_ = false;
    bool paramsBad_ = false;
    std::int64_t id_ = 0;
    std::string method_;
    std::size_t paramCount_ = 0;
};

Outcome nlohmannSax(const Message& m) {
    NlohmannCallReader reader;
    if (!nlohmann::json::sax_parse(m.utf8, &reader)) {
        return {};
    }
    return reader.outcome();
}

// simdjson's document interface validates the whole text; fields are walked in order so that
// the last of duplicate keys wins, as in ours.
simdjson::dom::parser& simdjsonParser() {
    static simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        if (p.allocate(4 << 20, 1 << 16) != simdjson::SUCCESS) {
            std::abort();
        }
        return p;
    }();
    return parser;
}

Outcome simdjsonDom(const Message& m) {
    simdjson::dom::element doc;
    simdjson::dom::object object;
    if (simdjsonParser().parse(m.padded).get(doc) || doc.get_object().get(object)) {
        return {};
    }
    Outcome out;
    for (const auto field : object) {
        const bool null = field.value.is_null();
        if (field.key == "id") {
            out.id = 0;
            if (!null && field.value.get_int64().get(out.id)) {
                return {};
            }
        } else if (field.key == "method") {
            std::string_view method;
            if (!null && field.value.get_string().get(method)) {
                return {};
            }
            out.methodLength = std::string(method).size();
        } else if (field.key == "params") {
            simdjson::dom::array params;
            if (!null && field.value.get_array().get(params)) {
                return {};
            }
            out.paramCount = null ? 0 : params.size();
        }
    }
    out.ok = true;
    return out;
}

// What the program would pay before it could hand the page's text to either reference.
Outcome conversion(const Message& m) {
    const auto utf8 = qp::toUtf8(m.utf16);
    return {utf8.has_value(), 0, utf8 ? utf8->size() : 0, 0};
}

struct Parser {
    const char* name;
    std::function<Outcome(const Message&)> run;
};

} // namespace

int main(int argc, char** argv) {
    static const std::vector<Message> messages = makeMessages();
    static const Parser references[] = {
        {"nlohmann_dom", nlohmannDom},
        {"nlohmann_sax", nlohmannSax},
        {"simdjson_dom", simdjsonDom},
    };
    static const Parser parsers[] = {
        {"ours", ours}, references[0], references[1], references[2], {"utf16_to_utf8", conversion},
    };

    // The rows only compare if they all come to the same verdict.
    for (const Message& m : messages) {
        const Outcome expected = ours(m);
        for (const Parser& p : references) {
            if (!(p.run(m) == expected)) {
                std::fprintf(stderr, "%s disagrees with ours on %s\n", p.name, m.name.c_str());
                return 1;
            }
        }
    }

    benchmark::AddCustomContext("simdjson_implementation",
                                simdjson::get_active_implementation()->name());
    benchmark::AddCustomContext("wchar_t_bytes", std::to_string(sizeof(wchar_t)));
    for (const Message& m : messages) {
        benchmark::AddCustomContext(m.name + "_utf8_bytes", std::to_string(m.utf8.size()));
        for (const Parser& p : parsers) {
            benchmark::RegisterBenchmark(
                (m.name + "/" + p.name).c_str(), [&m, &p](benchmark::State& state) {
                    for (auto _ : state) {
                        benchmark::DoNotOptimize(p.run(m));
                    }
                    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                            static_cast<std::int64_t>(m.utf8.size()));
                });
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
