// Parse, walk and serialise service-like documents with Albarra's JSON library and with
// nlohmann::json, and count the memory each keeps per parsed document.
//
//   bench_json [seconds per measurement, default 0.3]
//
// The documents are made here: an album list of 20 albums, a photo page of 32 photos and a
// photo page of about 5 MB. Like the service's answers they are ASCII with \u escapes for
// Chinese text and "\/" in addresses. The walk reads what the program reads, by the same
// paths ("data.album_list.[i].caption", ...), and the same fields directly in nlohmann.
//
// Memory is counted by an allocation hook over malloc, calloc, realloc and free (operator new
// ends in malloc), so every byte either library takes is seen: "kept" is what a parsed tree
// holds, "peak" the most in use while parsing, both above what was in use before.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/common/allocation_hook.h"
#include "downloader/json/document.h"
#include "downloader/json/parser.h"
#include "downloader/json/serialiser.h"

namespace {

using Clock = std::chrono::steady_clock;
double g_seconds = 0.3;

// Best time of one run in microseconds: repeated for about g_seconds, in rounds.
double measure(const std::function<void()>& run) {
    run();  // warm-up
    double best = 1e300;
    auto deadline = Clock::now() + std::chrono::duration<double>(g_seconds);
    int rounds = 0;
    do {
        auto start = Clock::now();
        run();
        double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        best = std::min(best, us);
        ++rounds;
    } while (Clock::now() < deadline || rounds < 3);
    return best;
}

struct Memory {
    long long kept;
    long long peak;
};

// Memory of what `make` builds and keeps until `drop`.
template <class Make, class Drop>
Memory measure_memory(Make make, Drop drop) {
    long long before = bench::g_in_use.load();
    bench::g_peak.store(before);
    make();
    Memory m{bench::g_in_use.load() - before, bench::g_peak.load() - before};
    drop();
    return m;
}

// ---------------------------------------------------------------- documents

const char* const kCaptions[] = {
    R"(\u5934\u50cf\u76f8\u518c)",  // 头像相册
    R"(\u5fae\u535a\u914d\u56fe)",  // 微博配图
    R"(\u65c5\u884c \u2014 2019)",
    "Default album",
};

std::string album_list(int albums) {
    std::string s =
        R"({"result":true,"data":{"total":)" + std::to_string(albums) + R"(,"album_list":[)";
    for (int i = 0; i < albums; ++i) {
        if (i) s += ',';
        s +=
            R"({"album_id":")" + std::to_string(3958000000 + i * 7919) + R"(","uid":"1642909335",)";
        s += R"("caption":")" + std::string(kCaptions[i % 4]) + R"(","description":"",)";
        s += R"("type":)" + (i % 3 ? std::to_string(i % 5) : std::string(R"("3")")) + ",";
        s += R"("count":{"photos":)" + std::to_string(12 + i * 37) + R"(,"likes":)" +
             std::to_string(i * 3) + "},";
        s += R"("cover_pic":"http:\/\/ww)" + std::to_string(1 + i % 4) +
             R"(.sinaimg.cn\/thumb300\/61ed7e87jw1e8qgp5bmzyj2050050aa8.jpg",)";
        s += R"("created_at":"2013-0)" + std::to_string(1 + i % 9) + R"(-1)" +
             std::to_string(i % 10) +
             R"(","updated_at":1518144634,"is_private":false,"ratio":1.3333333333333})";
    }
    s += R"(]},"code":"A00006"})";
    return s;
}

std::string photo_page(int photos) {
    std::string s =
        R"({"result":true,"data":{"total":)" + std::to_string(photos) + R"(,"photo_list":[)";
    s.reserve(static_cast<std::size_t>(photos) * 420 + 64);
    for (int i = 0; i < photos; ++i) {
        if (i) s += ',';
        s += R"({"photo_id":")" + std::to_string(4193516000000000000LL + i * 104729LL) + R"(",)";
        s += R"("pic_pid":"61ed7e87gy1fo)" + std::to_string(100000 + i) + R"(j20qo0zkjtl",)";
        s += R"("pic_name":"61ed7e87gy1fo)" + std::to_string(100000 + i) + R"(j20qo0zkjtl.jpg",)";
        s += R"("pic_host":"https:\/\/wx)" + std::to_string(1 + i % 4) + R"(.sinaimg.cn",)";
        s += R"("caption_render":")" + std::string(kCaptions[i % 4]) + R"( #)" + std::to_string(i) +
             R"(",)";
        s += R"("created_at":"2018-02-0)" + std::to_string(1 + i % 9) + R"( 10:2)" +
             std::to_string(i % 10) + R"(",)";
        s += R"("timestamp":)" + std::to_string(1518144634 + i) + R"(,"is_liked":)" +
             (i % 2 ? "true" : "false") + R"(,"like_count":)" + std::to_string(i % 1000) + ",";
        s += R"("width":)" + std::to_string(800 + i % 400) + R"(,"height":)" +
             std::to_string(600 + i % 300) + R"(,"ratio":)" +
             std::to_string(1.0 + (i % 100) / 97.0) + ",";
        s += R"("mid":")" + std::to_string(4208000000000000LL + i) + R"(","feed_id":null})";
    }
    s += R"(],"since_id":"","more":true}})";
    return s;
}

// ---------------------------------------------------------------- walks

// What the program reads of an album list, by its paths.
long long walk_albums(const albarra::JsonDocument& doc) {
    long long sum = 0;
    int n = doc.count_at("data.album_list");
    for (int i = 0; i < n; ++i) {
        std::string base = "data.album_list.[" + std::to_string(i) + "]";
        // Captions differ in bytes (code page 936 here, UTF-8 there): only their presence counts.
        sum += doc.string_at(base + ".caption").empty() ? 0 : 1;
        sum += doc.integer_at(base + ".count.photos");
        sum += static_cast<long long>(doc.string_at(base + ".created_at").size());
        sum += static_cast<long long>(doc.string_at(base + ".album_id").size());
        std::string type = doc.string_at(base + ".type");
        sum += type.empty() ? doc.integer_at(base + ".type") : static_cast<long long>(type.size());
    }
    return sum + doc.integer_at("data.total");
}

long long walk_albums(const nlohmann::json& j) {
    long long sum = 0;
    const nlohmann::json& list = j["data"]["album_list"];
    for (std::size_t i = 0; i < list.size(); ++i) {
        const nlohmann::json& a = list[i];
        sum += a["caption"].get_ref<const std::string&>().empty() ? 0 : 1;
        sum += a["count"]["photos"].get<long long>();
        sum += static_cast<long long>(a["created_at"].get_ref<const std::string&>().size());
        sum += static_cast<long long>(a["album_id"].get_ref<const std::string&>().size());
        const nlohmann::json& type = a["type"];
        sum += type.is_string() ? static_cast<long long>(type.get_ref<const std::string&>().size())
                                : type.get<long long>();
    }
    return sum + j["data"]["total"].get<long long>();
}

long long walk_photos(const albarra::JsonDocument& doc) {
    long long sum = 0;
    const std::string list = "data.photo_list";
    int n = doc.count_at(list);
    for (int j = 0; j < n; ++j) {
        std::string base = list + ".[" + std::to_string(j) + "]";
        sum += static_cast<long long>(doc.string_at(base + ".pic_name").size());
        sum += static_cast<long long>(doc.string_at(base + ".pic_host").size());
    }
    return sum;
}

long long walk_photos(const nlohmann::json& j) {
    long long sum = 0;
    const nlohmann::json& list = j["data"]["photo_list"];
    for (std::size_t i = 0; i < list.size(); ++i) {
        sum += static_cast<long long>(list[i]["pic_name"].get_ref<const std::string&>().size());
        sum += static_cast<long long>(list[i]["pic_host"].get_ref<const std::string&>().size());
    }
    return sum;
}

// ---------------------------------------------------------------- one document

volatile long long g_sink = 0;

void print_row(const char* what, double ours, double theirs) {
    std::printf("  %-28s %12.1f us %12.1f us %8.2fx\n", what, ours, theirs, ours / theirs);
}

bool bench_document(const char* name, const std::string& text, bool photos) {
    using albarra::JsonDocument;
    std::printf("%s: %zu bytes\n", name, text.size());
    std::printf("  %-28s %15s %15s %9s\n", "", "albarra", "nlohmann", "ratio");

    // Both must read the same values before anything is timed.
    JsonDocument doc;
    if (!doc.parse(text, true)) {
        std::printf("  albarra failed to parse\n");
        return false;
    }
    nlohmann::json j = nlohmann::json::parse(text);
    long long ours_walk = photos ? walk_photos(doc) : walk_albums(doc);
    long long their_walk = photos ? walk_photos(j) : walk_albums(j);
    if (ours_walk != their_walk) {
        std::printf("  walks disagree: %lld vs %lld\n", ours_walk, their_walk);
        return false;
    }

    double parse_ours = measure([&] {
        JsonDocument d;
        d.parse(text, true);
        g_sink = d.count_at();
    });
    double parse_theirs = measure([&] {
        nlohmann::json k = nlohmann::json::parse(text);
        g_sink = static_cast<long long>(k.size());
    });
    print_row("parse (plain text)", parse_ours, parse_theirs);

    // The parser alone, on text already in UTF-16.
    std::u16string wide = albarra::json_detail::ansi_to_u16(text);
    double parser_only = measure([&] {
        albarra::JsonNode* root = albarra::json_node_new_object();
        albarra::json_parse_lenient(root, wide, true);
        g_sink = albarra::json_node_count(root);
        root->release();
    });
    print_row("  of which the parser", parser_only, parse_theirs);

    double walk_ours = measure([&] { g_sink = photos ? walk_photos(doc) : walk_albums(doc); });
    double walk_theirs = measure([&] { g_sink = photos ? walk_photos(j) : walk_albums(j); });
    print_row("walk (program's reads)", walk_ours, walk_theirs);

    double dump_ours = measure([&] { g_sink = static_cast<long long>(doc.to_text().size()); });
    double dump_theirs = measure([&] { g_sink = static_cast<long long>(j.dump().size()); });
    print_row("serialise (plain text)", dump_ours, dump_theirs);
    double dump_wide = measure([&] {
        g_sink = static_cast<long long>(albarra::json_node_to_u16(doc.root_node()).size());
    });
    print_row("  UTF-16, no conversion", dump_wide, dump_theirs);

    Memory ours_memory{}, their_memory{};
    {
        JsonDocument* d = nullptr;
        ours_memory = measure_memory(
            [&] {
                d = new JsonDocument();
                d->parse(text, true);
            },
            [&] { delete d; });
    }
    {
        nlohmann::json* k = nullptr;
        their_memory = measure_memory([&] { k = new nlohmann::json(nlohmann::json::parse(text)); },
                                      [&] { delete k; });
    }
    std::printf("  %-28s %12lld B  %12lld B  %8.2fx\n", "memory kept by the tree", ours_memory.kept,
                their_memory.kept,
                static_cast<double>(ours_memory.kept) / static_cast<double>(their_memory.kept));
    std::printf("  %-28s %12lld B  %12lld B  %8.2fx\n", "peak while parsing", ours_memory.peak,
                their_memory.peak,
                static_cast<double>(ours_memory.peak) / static_cast<double>(their_memory.peak));
    std::printf("\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_seconds = std::max(0.01, std::atof(argv[1]));
    std::printf("ratio = albarra time / nlohmann time (below 1: albarra faster)\n\n");
    {
        // Bring the processor up to speed before the first measurement.
        std::string warm = photo_page(32);
        auto until = Clock::now() + std::chrono::milliseconds(500);
        while (Clock::now() < until) {
            albarra::JsonDocument d;
            d.parse(warm, true);
            g_sink = static_cast<long long>(nlohmann::json::parse(warm).size());
        }
    }
    bool ok = bench_document("album list (20 albums)", album_list(20), false);
    ok = bench_document("photo page (32 photos)", photo_page(32), true) && ok;
    std::string big = photo_page(1);
    int photos = static_cast<int>(5 * 1024 * 1024 / big.size());
    ok = bench_document("large photo page (~5 MB)", photo_page(photos), true) && ok;
    return ok ? 0 : 1;
}
