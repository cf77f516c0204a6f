// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/providers/state_node.h"

#include <QScopeGuard>
#include <algorithm>

namespace ravik {

StateNode::StateNode(StateGraph &graph, QObject *parent)
    : QObject(parent)
    , m_graph(graph) {
    graph.registerNode(this);
}

StateNode::~StateNode() {
    m_graph.unregisterNode(this);
}

void StateGraph::registerNode(StateNode *node) {
    node->m_order = m_nextOrder++;
}

void StateGraph::unregisterNode(StateNode *node) {
    if (node->m_dirty)
        --m_dirtyCount;
    m_queue.erase({node->m_rank, node->m_order});
    for (StateNode *input : std::as_const(node->m_inputs))
        input->m_dependents.removeAll(node);
    for (StateNode *dependent : std::as_const(node->m_dependents))
        dependent->m_inputs.removeAll(node);
}

void StateGraph::link(StateNode *input, StateNode *dependent) {
    if (dependent->m_inputs.contains(input))
        return;
    dependent->m_inputs.append(input);
    input->m_dependents.append(dependent);
    dependent->m_rank = std::max(dependent->m_rank, input->m_rank + 1);
}

void StateGraph::markDependents(StateNode *node) {
    for (StateNode *dependent : std::as_const(node->m_dependents)) {
        if (!dependent->m_dirty)
            ++m_dirtyCount;
        dependent->m_dirty = true;
        m_queue.emplace(Key{dependent->m_rank, dependent->m_order}, dependent);
    }
}

void StateGraph::sourceChanged(StateNode *source) {
    markDependents(source);
    Q_EMIT source->changed();
    flush();
}

void StateGraph::ensureFresh(StateNode *node) {
    // Nothing waits to be recomputed: every value is current.
    if (m_dirtyCount == 0)
        return;
    // Inputs first, so that a changed input has marked this node before it is looked at.
    for (StateNode *input : std::as_const(node->m_inputs))
        ensureFresh(input);
    if (!node->m_dirty)
        return;
    node->m_dirty = false;
    --m_dirtyCount;
    if (node->recompute()) {
        node->m_pending = true;
        m_queue.emplace(Key{node->m_rank, node->m_order}, node);
        markDependents(node);
    }
}

void StateGraph::flush() {
    // A listener that changes another source while changes are being spread adds to the same
    // queue; the outer loop takes those up too, still lowest rank first.
    if (m_flushing)
        return;
    m_flushing = true;
    const auto done = qScopeGuard([this] { m_flushing = false; });
    while (!m_queue.empty()) {
        const auto first = m_queue.begin();
        StateNode *node = first->second;
        m_queue.erase(first);
        ensureFresh(node);
        if (node->m_pending) {
            node->m_pending = false;
            Q_EMIT node->changed();
        }
    }
}

} // namespace ravik
