// SPDX-License-Identifier: GPL-3.0-or-later
// Makes one fixed proxy the application's proxy factory for as long as it lives, so that every
// request of the process goes through it; then runs `restore` (the process rule's installer, say),
// or puts no factory back.
#pragma once

#include <QNetworkProxyFactory>
#include <functional>
#include <utility>

namespace ravik::fakes {

class FixedProxy {
public:
    explicit FixedProxy(const QNetworkProxy &proxy, std::function<void()> restore = {})
        : m_restore(std::move(restore)) {
        class Factory : public QNetworkProxyFactory {
        public:
            explicit Factory(QNetworkProxy proxy)
                : m_proxy(std::move(proxy)) {}
            QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &) override { return {m_proxy}; }

        private:
            QNetworkProxy m_proxy;
        };
        QNetworkProxyFactory::setApplicationProxyFactory(new Factory(proxy));
    }
    ~FixedProxy() {
        if (m_restore)
            m_restore();
        else
            QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    }
    FixedProxy(const FixedProxy &) = delete;
    FixedProxy &operator=(const FixedProxy &) = delete;

private:
    std::function<void()> m_restore;
};

} // namespace ravik::fakes
