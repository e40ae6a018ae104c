#include "engine/wire/wire_load_order.h"

#include <algorithm>
#include <cstddef>

// The strongly connected components of the naming graph in the order
// Tarjan's algorithm finishes them, which puts every component after the
// components it reaches; each component's members in save order. Without
// recursion: a saved game can hold a chain of a hundred thousand objects.
std::vector<int32_t> wire_loadOrder(const std::vector<std::vector<int32_t>>& names) {
    const int32_t count = int32_t(names.size());
    std::vector<int32_t> visit(size_t(count), -1), low(size_t(count), 0), open;
    std::vector<bool> isOpen(size_t(count), false);
    std::vector<int32_t> order;
    order.reserve(size_t(count));
    struct Step {
        int32_t node;
        size_t next;
    };
    std::vector<Step> path;
    int32_t visits = 0;
    auto enter = [&](int32_t node) {
        visit[size_t(node)] = low[size_t(node)] = visits++;
        open.push_back(node);
        isOpen[size_t(node)] = true;
        path.push_back({node, 0});
    };
    for (int32_t root = 0; root < count; ++root) {
        if (visit[size_t(root)] >= 0) continue;
        enter(root);
        while (!path.empty()) {
            const int32_t node = path.back().node;
            const std::vector<int32_t>& named = names[size_t(node)];
            if (path.back().next < named.size()) {
                const int32_t to = named[path.back().next++];
                if (to < 0 || to >= count) continue;
                if (visit[size_t(to)] < 0)
                    enter(to);
                else if (isOpen[size_t(to)])
                    low[size_t(node)] = std::min(low[size_t(node)], visit[size_t(to)]);
                continue;
            }
            path.pop_back();
            if (!path.empty()) {
                const int32_t caller = path.back().node;
                low[size_t(caller)] = std::min(low[size_t(caller)], low[size_t(node)]);
            }
            if (low[size_t(node)] != visit[size_t(node)]) continue;
            const size_t first = order.size();
            int32_t member;
            do {
                member = open.back();
                open.pop_back();
                isOpen[size_t(member)] = false;
                order.push_back(member);
            } while (member != node);
            std::sort(order.begin() + std::ptrdiff_t(first), order.end());
        }
    }
    return order;
}
