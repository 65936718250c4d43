// Load client for the loopback API benchmark: one fresh connection per request, N concurrent
// clients, several servers measured in interleaved rounds so that drift of the machine (frequency,
// other load) spreads evenly over all of them.
//
//   corvane_load fetch PORT OUT_FILE
//       One GET of the status route; writes the raw reply bytes to OUT_FILE. Exit status 0 only
//       for a 200 reply.
//   corvane_load run [--rounds N] [--seconds S] [--clients 1,8] NAME=PORT NAME=PORT ...
//       For each round, for each client count, every server in turn (the order reversed on every
//       other round) gets S seconds of load. Prints one row per server and client count: requests,
//       requests per second, p50 and p99 latency, errors; then the throughput ratio of each server
//       to the last one named (the reference): the median over rounds of the ratio within a round,
//       and the ratio of the pooled totals.
//
// A request is counted when the whole reply arrived (the server closed the connection) and it has
// the same bytes count as the first reply of that server and a 200 status line; anything else is an
// error. Latency runs from socket() to the end of the reply.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string status_request(std::uint16_t port) {
    return "GET /api/local/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUser-Agent: corvane-load/1\r\nAccept: */*\r\n\r\n";
}

// One request on a fresh connection. Returns the reply bytes, or nothing when connecting, sending
// or receiving failed.
std::optional<std::string> exchange(std::uint16_t port, std::string_view request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::size_t sent = 0;
        while (sent < request.size()) {
            ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        if (sent == request.size()) {
            std::string bytes;
            char buffer[4096];
            for (;;) {
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) break;
                if (n == 0) {
                    reply = std::move(bytes);
                    break;
                }
                bytes.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fd);
    return reply;
}

bool is_ok(const std::string& reply) { return reply.starts_with("HTTP/1.1 200 "); }

struct Target {
    std::string name;
    std::uint16_t port = 0;
    std::string request;
    std::size_t reply_size = 0;
};

struct Cell {
    std::uint64_t requests = 0;
    std::uint64_t errors = 0;
    double seconds = 0;
    std::vector<std::uint32_t> latencies_ns;
    std::vector<double> round_rates;  // requests per second of each round
};

void load(const Target& target, int clients, double seconds, Cell& cell) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::vector<std::uint32_t>> latencies(static_cast<std::size_t>(clients));
    std::vector<std::uint64_t> errors(static_cast<std::size_t>(clients), 0);
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            auto& mine = latencies[static_cast<std::size_t>(i)];
            mine.reserve(1 << 16);
            while (Clock::now() < deadline) {
                const auto t0 = Clock::now();
                auto reply = exchange(target.port, target.request);
                const auto t1 = Clock::now();
                if (!reply || reply->size() != target.reply_size || !is_ok(*reply)) {
                    ++errors[static_cast<std::size_t>(i)];
                    continue;
                }
                mine.push_back(static_cast<std::uint32_t>(
                    std::min<std::int64_t>(std::chrono::nanoseconds(t1 - t0).count(), UINT32_MAX)));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    std::uint64_t requests = 0;
    for (int i = 0; i < clients; ++i) {
        const auto& mine = latencies[static_cast<std::size_t>(i)];
        requests += mine.size();
        cell.errors += errors[static_cast<std::size_t>(i)];
        cell.latencies_ns.insert(cell.latencies_ns.end(), mine.begin(), mine.end());
    }
    cell.requests += requests;
    cell.seconds += elapsed;
    cell.round_rates.push_back(static_cast<double>(requests) / elapsed);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile_us(std::vector<std::uint32_t>& values, double p) {
    if (values.empty()) return 0;
    auto k = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k] / 1000.0;
}

int fetch(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s fetch PORT OUT_FILE\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
    auto reply = exchange(port, status_request(port));
    if (!reply) {
        std::fprintf(stderr, "no reply from 127.0.0.1:%u\n", port);
        return 1;
    }
    std::ofstream(argv[3], std::ios::binary) << *reply;
    return is_ok(*reply) ? 0 : 1;
}

std::vector<int> parse_counts(const char* text) {
    std::vector<int> counts;
    for (const char* p = text; *p;) {
        char* end = nullptr;
        long n = std::strtol(p, &end, 10);
        if (end == p || n < 1 || n > 256) return {};
        counts.push_back(static_cast<int>(n));
        p = *end == ',' ? end + 1 : end;
        if (*end != ',' && *end != '\0') return {};
    }
    return counts;
}

int run(int argc, char** argv) {
    int rounds = 5;
    double seconds = 1.0;
    std::vector<int> client_counts{1, 8};
    std::vector<Target> targets;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::max(0.05, std::atof(argv[++i]));
        } else if (arg == "--clients" && i + 1 < argc) {
            client_counts = parse_counts(argv[++i]);
            if (client_counts.empty()) {
                std::fprintf(stderr, "bad --clients list\n");
                return 2;
            }
        } else if (auto eq = arg.find('='); eq != std::string_view::npos && eq > 0) {
            Target target;
            target.name = std::string(arg.substr(0, eq));
            target.port = static_cast<std::uint16_t>(std::atoi(argv[i] + eq + 1));
            target.request = status_request(target.port);
            targets.push_back(std::move(target));
        } else {
            std::fprintf(stderr,
                         "usage: %s run [--rounds N] [--seconds S] [--clients 1,8] NAME=PORT...\n",
                         argv[0]);
            return 2;
        }
    }
    if (targets.empty()) {
        std::fprintf(stderr, "no servers named\n");
        return 2;
    }
    for (auto& target : targets) {
        auto reply = exchange(target.port, target.request);
        if (!reply || !is_ok(*reply)) {
            std::fprintf(stderr, "%s (port %u) gives no 200 reply\n", target.name.c_str(), target.port);
            return 1;
        }
        target.reply_size = reply->size();
    }

    // cells[c][t]: client count c, target t.
    std::vector<std::vector<Cell>> cells(client_counts.size(), std::vector<Cell>(targets.size()));
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t c = 0; c < client_counts.size(); ++c) {
            for (std::size_t k = 0; k < targets.size(); ++k) {
                std::size_t t = round % 2 == 0 ? k : targets.size() - 1 - k;
                load(targets[t], client_counts[c], seconds, cells[c][t]);
            }
        }
    }

    std::printf("%-10s %7s %9s %10s %9s %9s %7s %10s\n", "server", "clients", "requests", "req/s",
                "p50 us", "p99 us", "errors", "reply B");
    std::vector<std::vector<double>> rates(client_counts.size(), std::vector<double>(targets.size()));
    for (std::size_t c = 0; c < client_counts.size(); ++c) {
        for (std::size_t t = 0; t < targets.size(); ++t) {
            Cell& cell = cells[c][t];
            rates[c][t] = cell.seconds > 0 ? static_cast<double>(cell.requests) / cell.seconds : 0;
            std::printf("%-10s %7d %9llu %10.0f %9.1f %9.1f %7llu %10zu\n", targets[t].name.c_str(),
                        client_counts[c], static_cast<unsigned long long>(cell.requests), rates[c][t],
                        percentile_us(cell.latencies_ns, 0.50), percentile_us(cell.latencies_ns, 0.99),
                        static_cast<unsigned long long>(cell.errors), targets[t].reply_size);
        }
    }
    // Each round measures the servers back to back, so the ratio within a round sees the same
    // machine; the median over rounds is robust to bursts of outside load hitting one cell.
    const std::size_t reference = targets.size() - 1;
    for (std::size_t t = 0; t < reference; ++t) {
        for (std::size_t c = 0; c < client_counts.size(); ++c) {
            std::vector<double> paired;
            const auto& mine = cells[c][t].round_rates;
            const auto& theirs = cells[c][reference].round_rates;
            for (std::size_t r = 0; r < mine.size() && r < theirs.size(); ++r) {
                if (theirs[r] > 0) paired.push_back(mine[r] / theirs[r]);
            }
            const double pooled = rates[c][reference] > 0 ? rates[c][t] / rates[c][reference] : 0;
            std::printf("ratio %s/%s at %d client%s: %.2fx (median of %zu paired rounds; pooled %.2fx)\n",
                        targets[t].name.c_str(), targets[reference].name.c_str(), client_counts[c],
                        client_counts[c] == 1 ? "" : "s", median(paired), paired.size(), pooled);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "fetch") return fetch(argc, argv);
    if (argc >= 2 && std::string_view(argv[1]) == "run") return run(argc, argv);
    std::fprintf(stderr, "usage: %s fetch PORT OUT_FILE | run [options] NAME=PORT...\n", argv[0]);
    return 2;
}
