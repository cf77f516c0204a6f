// SPDX-License-Identifier: GPL-3.0-or-later
// The observable-state machinery: a StateNode holds one value and says when it changes; notifiers
// are the nodes that hold a slice of the global state, derived nodes compute theirs from other
// nodes. A StateGraph keeps derived nodes up to date, each once per change and after all its
// inputs, so a listener never sees a value computed from a mix of old and new inputs.
#pragma once

#include <QObject>
#include <QSizeF>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace ravik {

class StateGraph;

class StateNode : public QObject {
    Q_OBJECT
    // The value for QML and other generic readers; the typed value is the subclass's value().
    Q_PROPERTY(QVariant value READ variantValue NOTIFY changed)

public:
    explicit StateNode(StateGraph &graph, QObject *parent = nullptr);
    ~StateNode() override;

    [[nodiscard]] virtual QVariant variantValue() const = 0;
    [[nodiscard]] StateGraph &graph() const { return m_graph; }

Q_SIGNALS:
    // The value changed. Derived nodes that depend on this one are brought up to date before or
    // while listeners run; reading any of them from a listener gives its new value.
    void changed();

protected:
    // Recomputes a derived value; true when it changed. Sources never recompute.
    virtual bool recompute() { return false; }

private:
    friend class StateGraph;

    StateGraph &m_graph;
    quint64 m_order = 0; // creation order, to break ties between nodes of one rank
    int m_rank = 0;      // 0 for sources, else one more than the highest input
    QList<StateNode *> m_inputs;
    QList<StateNode *> m_dependents;
    bool m_dirty = false;   // an input changed since the last computation
    bool m_pending = false; // the value changed and listeners have not been told yet
};

// Ties nodes together and spreads changes from the sources to the derived nodes.
class StateGraph {
public:
    StateGraph() = default;
    StateGraph(const StateGraph &) = delete;
    StateGraph &operator=(const StateGraph &) = delete;

    // `dependent` computes from `input`; inputs must exist before their dependents.
    void link(StateNode *input, StateNode *dependent);

    // A source's value changed (it has already written it back): tells its listeners, then
    // recomputes the derived nodes that depend on it, in order, telling theirs where their
    // value changed.
    void sourceChanged(StateNode *source);

    // Brings a derived node up to date before it is read.
    void ensureFresh(StateNode *node);

    void registerNode(StateNode *node);
    void unregisterNode(StateNode *node);

private:
    using Key = std::pair<int, quint64>;

    void markDependents(StateNode *node);
    void flush();

    quint64 m_nextOrder = 0;
    std::map<Key, StateNode *> m_queue; // nodes to recompute or to announce, lowest rank first
    qsizetype m_dirtyCount = 0;
    bool m_flushing = false;
};

namespace state {

template<class T>
struct IsOptional : std::false_type {};
template<class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template<class T>
QVariant toVariant(const T &value) {
    if constexpr (IsOptional<T>::value)
        return value ? toVariant(*value) : QVariant();
    else
        return QVariant::fromValue(value);
}

} // namespace state

// A value computed from other nodes. It recomputes when an input changed and tells its
// listeners only when the result differs from the previous one by value equality.
template<class T>
class Derived : public StateNode {
public:
    using Compute = std::function<T()>;

    Derived(StateGraph &graph, const QList<StateNode *> &inputs, Compute compute, QObject *parent = nullptr)
        : StateNode(graph, parent)
        , m_compute(std::move(compute)) {
        for (StateNode *input : inputs)
            graph.link(input, this);
        m_value = m_compute();
    }

    [[nodiscard]] const T &value() const {
        graph().ensureFresh(const_cast<Derived *>(this));
        return m_value;
    }
    [[nodiscard]] QVariant variantValue() const override { return state::toVariant(value()); }

protected:
    bool recompute() override {
        T next = m_compute();
        if (next == m_value)
            return false;
        m_value = std::move(next);
        return true;
    }

private:
    Compute m_compute;
    T m_value{};
};

} // namespace ravik
