// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/compute/script_engine.h"

#include "foundation/http/http_client.h"
#include "foundation/json_reader.h"

#include <QCoreApplication>
#include <utility>

#if RAVIK_HAVE_QUICKJS

#include <QDeadlineTimer>
#include <QFile>
#include <QMetaEnum>
#include <QMutex>
#include <QTimer>
#include <QUrl>

extern "C" {
#include <quickjs.h>
}

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <optional>

namespace ravik {

namespace {

// Everything the engine needs from libquickjs.so. The header's inline helpers that call into the
// library (JS_FreeValue, JS_ToCString, JS_NewCFunction, ...) must not be used: they would need the
// library at link time. The ones that only read or build a value (tag tests, JS_NewInt32,
// JS_DupValue) are fine.
#define RAVIK_QUICKJS_FUNCTIONS(X)                                                                           \
    X(JS_NewRuntime)                                                                                         \
    X(JS_FreeRuntime)                                                                                        \
    X(JS_SetMaxStackSize)                                                                                    \
    X(JS_SetMemoryLimit)                                                                                     \
    X(JS_SetInterruptHandler)                                                                                \
    X(JS_UpdateStackTop)                                                                                     \
    X(JS_NewContext)                                                                                         \
    X(JS_FreeContext)                                                                                        \
    X(JS_Eval)                                                                                               \
    X(JS_GetException)                                                                                       \
    X(JS_ToCStringLen2)                                                                                      \
    X(JS_FreeCString)                                                                                        \
    X(JS_GetGlobalObject)                                                                                    \
    X(JS_GetPropertyStr)                                                                                     \
    X(JS_SetPropertyStr)                                                                                     \
    X(JS_DefinePropertyValueStr)                                                                             \
    X(JS_IsFunction)                                                                                         \
    X(JS_IsArray)                                                                                            \
    X(JS_IsInstanceOf)                                                                                       \
    X(JS_Call)                                                                                               \
    X(JS_ParseJSON)                                                                                          \
    X(JS_JSONStringify)                                                                                      \
    X(JS_ExecutePendingJob)                                                                                  \
    X(JS_NewCFunction2)                                                                                      \
    X(JS_NewCFunctionData)                                                                                   \
    X(JS_NewPromiseCapability)                                                                               \
    X(JS_NewObject)                                                                                          \
    X(JS_NewObjectProto)                                                                                     \
    X(JS_NewStringLen)                                                                                       \
    X(JS_ThrowTypeError)                                                                                     \
    X(JS_GetOwnPropertyNames)                                                                                \
    X(JS_AtomToCString)                                                                                      \
    X(JS_FreeAtom)                                                                                           \
    X(js_free)

// The function table filled by loadQuickJs. Each listed name becomes a pointer member of the same
// name whose type is taken from the header's declaration, so calls such as m_api.JS_Eval(...) are
// still checked against quickjs.h while nothing is linked. Adding a name to the list is enough to
// declare and resolve it.
struct QuickJs {
#define RAVIK_DECLARE(name) decltype(&::name) name = nullptr;
    RAVIK_QUICKJS_FUNCTIONS(RAVIK_DECLARE)
#undef RAVIK_DECLARE
    decltype(&::__JS_FreeValue) freeValueSlow = nullptr;

    // quickjs.h's JS_FreeValue, which is inline and calls the library's __JS_FreeValue.
    void freeValue(JSContext *ctx, JSValue v) const {
        // Numbers, booleans, undefined and null hold their payload inline, so the value may be
        // read as a pointer to a count only after this test. A count going from 2 to 1 just drops
        // one holder; from 1 to 0 the library frees the object.
        if (JS_VALUE_HAS_REF_COUNT(v)) {
            auto *header = static_cast<JSRefCountHeader *>(JS_VALUE_GET_PTR(v));
            if (--header->ref_count <= 0)
                freeValueSlow(ctx, v);
        }
    }
};

// Loaded once per path and never unloaded, so function pointers stay valid for the process.
Expected<const QuickJs *> loadQuickJs(const QString &path) {
    // The lock is held over lookup, load and insertion, so two threads asking for the same path
    // cannot both load it. Failures are not stored, so the next call tries again.
    static QMutex mutex;
    static std::map<QString, std::unique_ptr<QuickJs>> libraries;
    const QMutexLocker lock(&mutex);
    if (const auto it = libraries.find(path); it != libraries.end())
        return it->second.get();

    const QByteArray file = QFile::encodeName(path);
    // Clears an older error, so that the text read after a failed dlopen belongs to that dlopen.
    dlerror();
    // RTLD_NOW reports unresolved symbols here and not in the middle of a script; RTLD_LOCAL keeps
    // the library's names from satisfying lookups of other libraries.
    void *handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = dlerror();
        return unexpected(QStringLiteral("Cannot load the script engine: %1")
                              .arg(reason ? QString::fromLocal8Bit(reason) : path));
    }
    // All names are looked up before the verdict, so the error lists every missing symbol at once
    // and not just the first.
    auto api = std::make_unique<QuickJs>();
    QStringList missing;
#define RAVIK_RESOLVE(name)                                                                                  \
    api->name = reinterpret_cast<decltype(api->name)>(dlsym(handle, #name));                                 \
    if (!api->name)                                                                                          \
        missing << QString::fromLatin1(#name);
    RAVIK_QUICKJS_FUNCTIONS(RAVIK_RESOLVE)
#undef RAVIK_RESOLVE
    api->freeValueSlow = reinterpret_cast<decltype(api->freeValueSlow)>(dlsym(handle, "__JS_FreeValue"));
    if (!api->freeValueSlow)
        missing << QStringLiteral("__JS_FreeValue");
    if (!missing.isEmpty()) {
        // Unloading is possible here because the table with pointers into this handle dies with
        // this return and was given to nobody.
        dlclose(handle);
        return unexpected(QStringLiteral("Cannot load the script engine: %1 lacks %2")
                              .arg(path, missing.join(QStringLiteral(", "))));
    }
    // The table sits behind a unique_ptr in a map, so its address stays the same when other paths
    // are added and callers can keep the pointer.
    return libraries.emplace(path, std::move(api)).first->second.get();
}

// Builds a value without payload by hand. It relies on the struct form of JSValue with its u and
// tag members; the NaN-boxed form that quickjs.h uses on 32-bit targets would not compile here.
// The tags passed below are not reference counted, so the results need no release.
JSValue makeValue(int tag) {
    JSValue v;
    v.u.int32 = 0;
    v.tag = tag;
    return v;
}
JSValue jsUndefined() {
    return makeValue(JS_TAG_UNDEFINED);
}
JSValue jsNull() {
    return makeValue(JS_TAG_NULL);
}
JSValue jsException() {
    return makeValue(JS_TAG_EXCEPTION);
}

// One reference to an engine value, released when the holder goes.
class Value {
public:
    // An empty holder has no api, so reset() and the destructor do nothing. Run's members start
    // this way and stay so when setUp() fails early.
    Value() = default;
    // Takes over the reference it is given and does not add one. A borrowed value, such as a
    // callback's argument, must go through JS_DupValue first, or it would be released once too
    // often.
    Value(const QuickJs *api, JSContext *ctx, JSValue v)
        : m_api(api)
        , m_ctx(ctx)
        , m_value(v) {}
    // The source is left holding undefined, so its destructor releases nothing and the reference
    // keeps a single owner.
    Value(Value &&other) noexcept
        : m_api(other.m_api)
        , m_ctx(other.m_ctx)
        , m_value(other.release()) {}
    Value &operator=(Value &&other) noexcept {
        // Without this test a self-move would release the held value and then keep undefined.
        if (this != &other) {
            reset();
            m_api = other.m_api;
            m_ctx = other.m_ctx;
            m_value = other.release();
        }
        return *this;
    }
    Value(const Value &) = delete;
    Value &operator=(const Value &) = delete;
    ~Value() { reset(); }

    [[nodiscard]] JSValue get() const { return m_value; }
    // A second reference for engine functions that consume their argument, while this holder still
    // releases its own.
    [[nodiscard]] JSValue dup() const { return JS_DupValue(m_ctx, m_value); }
    [[nodiscard]] bool isException() const { return JS_IsException(m_value); }
    [[nodiscard]] bool isUndefined() const { return JS_IsUndefined(m_value); }
    // Hands the reference to the caller, who must return it to the engine or release it; the
    // holder keeps undefined.
    JSValue release() { return std::exchange(m_value, jsUndefined()); }
    // The member is replaced before the release, so a repeated reset() finds undefined and does
    // nothing. It must run while the context still exists, which is why ~Run empties its members
    // before freeing the context.
    void reset() {
        if (m_api)
            m_api->freeValue(m_ctx, std::exchange(m_value, jsUndefined()));
    }

private:
    const QuickJs *m_api = nullptr;
    JSContext *m_ctx = nullptr;
    JSValue m_value = jsUndefined();
};

class Run;

// The context of the queued wake-ups and of the reply connections. It outlives its run by one
// turn of the event loop (deleteLater), so a wake-up already posted finds `run` cleared instead
// of a dangling pointer.
class Waker : public QObject {
public:
    // Set by Run's constructor and cleared by its destructor; whoever comes through the waker
    // tests it before use.
    Run *run = nullptr;
};

// Hands the end of one of a run's fetches to the run, when it is still there.
QCoro::Task<> awaitFetch(QCoro::Task<HttpReply> pending, QPointer<Waker> waker, quint64 id);

// The run whose engine the current thread is executing; the C callbacks the script calls
// (fetch, the response methods, the settlement of main's promise) find their run here.
thread_local Run *t_currentRun = nullptr;

const char *const fetchEnded = "fetch: the script run ended before the response arrived";

// One evaluation: a runtime and a context of their own, the script's pending fetches, and the
// outcome. Lives in the frame of the coroutine that drives it.
class Run {
public:
    // The clock of the time limit starts here, so the set-up and the time spent waiting for
    // responses count as well as the running of the script.
    Run(const QuickJs &api, const ScriptEngineOptions &options, HttpClient *client)
        : m_api(api)
        , m_options(options)
        , m_client(client)
        , m_deadline(options.timeLimit) {
        m_waker->run = this;
    }

    // The order matters: fetches are rejected while the context can still run calls, then the held
    // values go, then the context, then the runtime, which must not be freed while objects are
    // still referenced. After a failed setUp() the context or the runtime may be null, hence the
    // tests.
    ~Run() {
        if (m_ctx) {
            const Entered entered(*this);
            abortFetches();
        }
        m_settledValue.reset();
        m_replacer.reset();
        m_promiseThen.reset();
        m_promiseCtor.reset();
        if (m_ctx)
            m_api.JS_FreeContext(m_ctx);
        if (m_rt)
            m_api.JS_FreeRuntime(m_rt);
        m_waker->run = nullptr;
    }

    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    // Empty on success.
    QString setUp() {
        // To be called once, before evaluate(); after an error the run can only be destroyed. The
        // limits are set on the runtime before the context exists, so they already apply while the
        // built-in objects are created.
        m_rt = m_api.JS_NewRuntime();
        if (!m_rt)
            return QStringLiteral("The script engine could not start");
        m_api.JS_SetMaxStackSize(m_rt, ScriptEngine::stackLimit);
        m_api.JS_SetMemoryLimit(m_rt, m_options.memoryLimit);
        m_api.JS_SetInterruptHandler(m_rt, &Run::interruptHandler, this);
        m_ctx = m_api.JS_NewContext(m_rt);
        if (!m_ctx)
            return QStringLiteral("The script engine could not start");

        const Entered entered(*this);
        // Taken before the script runs, so a script that replaces Promise or its then cannot
        // change how the result of main is awaited.
        const Value global = own(m_api.JS_GetGlobalObject(m_ctx));
        m_promiseCtor = own(m_api.JS_GetPropertyStr(m_ctx, global.get(), "Promise"));
        const Value prototype = own(m_api.JS_GetPropertyStr(m_ctx, m_promiseCtor.get(), "prototype"));
        m_promiseThen = own(m_api.JS_GetPropertyStr(m_ctx, prototype.get(), "then"));
        static const char replacer[] = "(function (key, value) { return value; })";
        // The size leaves out the closing NUL. The parentheses make the function an expression, so
        // the value of the evaluation is the function itself.
        m_replacer = own(m_api.JS_Eval(m_ctx, replacer, sizeof(replacer) - 1, "<host>", JS_EVAL_TYPE_GLOBAL));
        const Value fetch =
            own(m_api.JS_NewCFunction2(m_ctx, &Run::fetchEntry, "fetch", 2, JS_CFUNC_generic, 0));
        // JS_IsFunction is false for undefined and for an exception alike, so one test covers a
        // failed lookup or evaluation. JS_SetPropertyStr consumes the reference it gets, so it
        // receives a duplicate while the local holder releases its own.
        if (!m_api.JS_IsFunction(m_ctx, m_promiseThen.get()) ||
            !m_api.JS_IsFunction(m_ctx, m_replacer.get()) || fetch.isException() ||
            m_api.JS_SetPropertyStr(m_ctx, global.get(), "fetch", fetch.dup()) < 0)
            return QStringLiteral("The script engine could not start: %1").arg(exceptionText());
        // A child of the waker, so it is deleted together with it. The timeout decides nothing
        // itself: it wakes the coroutine, and runJobs() then finds the deadline passed and fails
        // the run.
        m_deadlineTimer = new QTimer(m_waker.get());
        m_deadlineTimer->setSingleShot(true);
        m_deadlineTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_deadlineTimer, &QTimer::timeout, m_waker.get(), [waker = m_waker.get()] {
            if (waker->run)
                waker->run->wake();
        });
        return {};
    }

    // The source ends with the call of main, so the value of the evaluation is what main returned.
    // An exception or a plain value decides the run at once; for a promise this only attaches the
    // two handlers, and the outcome comes later through runJobs().
    void evaluate(const QByteArray &source) {
        const Entered entered(*this);
        // QByteArray keeps the NUL after its data that the engine's parser reads up to.
        const Value result = own(m_api.JS_Eval(m_ctx, source.constData(), std::size_t(source.size()),
                                               "<script>", JS_EVAL_TYPE_GLOBAL));
        if (result.isException())
            return finish(unexpected(exceptionText()));
        // Primitives skip the test and go to toJson(), which names their kind in its error. The
        // test can run script code, such as a proxy's trap, and so can throw, which shows as a
        // negative result.
        const int promise =
            JS_IsObject(result.get()) ? m_api.JS_IsInstanceOf(m_ctx, result.get(), m_promiseCtor.get()) : 0;
        if (promise < 0)
            return finish(unexpected(exceptionText()));
        if (promise == 0)
            return finish(toJson(result.get()));

        // An asynchronous main: settle when its promise does.
        const Value onFulfilled =
            own(m_api.JS_NewCFunctionData(m_ctx, &Run::mainSettledEntry, 1, 0, 0, nullptr));
        const Value onRejected =
            own(m_api.JS_NewCFunctionData(m_ctx, &Run::mainSettledEntry, 1, 1, 0, nullptr));
        if (onFulfilled.isException() || onRejected.isException())
            return finish(unexpected(exceptionText()));
        // JS_Call borrows its arguments, so the holders above keep and release their references.
        // The two functions share one entry and differ in their magic, 0 for fulfilled and 1 for
        // rejected.
        JSValue handlers[] = {onFulfilled.get(), onRejected.get()};
        const Value chained = own(m_api.JS_Call(m_ctx, m_promiseThen.get(), result.get(), 2, handlers));
        if (chained.isException())
            return finish(unexpected(exceptionText()));
    }

    // Runs the engine's queued jobs (promise reactions) until none is left or the run is decided.
    void runJobs() {
        const Entered entered(*this);
        while (!m_outcome) {
            // Tested before the settled value, so a result that arrives after the limit still
            // counts as a timeout.
            if (m_deadline.hasExpired())
                return finish(unexpected(timeLimitText()));
            // Looked at before each job, so once main's promise has settled the jobs still queued
            // are not run.
            if (m_settledValue) {
                // Moved into a local, which keeps the value alive through the conversion and
                // releases it on return, while the context still exists.
                Value value = std::move(*m_settledValue);
                m_settledValue.reset();
                return finish(m_fulfilled ? toJson(value.get()) : unexpected(describe(value.get())));
            }
            JSContext *jobContext = nullptr;
            const int ran = m_api.JS_ExecutePendingJob(m_rt, &jobContext);
            // An empty queue is not an outcome: runScript then waits for a fetch, or fails the run
            // when none is pending.
            if (ran == 0)
                return;
            if (ran < 0)
                return finish(unexpected(exceptionText()));
        }
    }

    [[nodiscard]] bool finished() const { return m_outcome.has_value(); }
    [[nodiscard]] bool hasPendingFetches() const { return !m_fetches.empty(); }
    void fail(const QString &error) { finish(unexpected(error)); }
    // To be called once and only when finished() is true; before that the optional is empty and
    // must not be read.
    Expected<Json> takeOutcome() { return std::move(*m_outcome); }

    // Suspends the driving coroutine until a fetch ends or the time limit passes.
    auto nextEvent() {
        struct Awaiter {
            Run *run;
            // Suspending without a check loses nothing: runJobs() has just emptied the queue, and
            // whatever comes next goes through wake().
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) noexcept {
                // The handle must be stored for a wake-up to count, since wake() ignores calls
                // while nobody waits.
                run->m_waiting = handle;
                run->armDeadlineTimer();
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    // Marks the engine as entered by this run on this thread, and measures the stack limit from
    // here: the coroutine resumes from other stack depths than the one that created the runtime.
    class Entered {
    public:
        // The previous run is kept and put back by the destructor, so entries can nest. A reply
        // that ends while the script is still inside fetch() enters the same run again, and the
        // callbacks after it must still find their run.
        explicit Entered(Run &run)
            : m_previous(std::exchange(t_currentRun, &run)) {
            run.m_api.JS_UpdateStackTop(run.m_rt);
        }
        ~Entered() { t_currentRun = m_previous; }
        Entered(const Entered &) = delete;
        Entered &operator=(const Entered &) = delete;

    private:
        Run *m_previous;
    };

    // What is needed to end one fetch from either side: the token stops the request, and one of
    // the two functions settles the script's promise. The values belong to the engine, so the
    // entries must be gone before the context is freed.
    struct PendingFetch {
        std::shared_ptr<CancelToken> cancel;
        Value resolve;
        Value reject;
    };

    struct FetchRequest {
        QUrl url;
        QByteArray method = QByteArrayLiteral("GET");
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Tells no body from an empty one: an empty string is still a body, so it is refused for
        // GET and gets the default content type for POST.
        std::optional<QByteArray> body;
    };

    // For references the engine has just handed over; see the constructor of Value for borrowed
    // ones.
    Value own(JSValue v) const { return Value(&m_api, m_ctx, v); }

    // The first outcome stands and later ones are dropped, so callers need not check whether the
    // run is already decided.
    void finish(Expected<Json> outcome) {
        if (!m_outcome)
            m_outcome.emplace(std::move(outcome));
    }

    QString timeLimitText() const {
        // The limit is in milliseconds: 1500 reads as "1.5 s" and 30000 as "30 s".
        return QStringLiteral("The script did not finish within %1 s")
            .arg(QString::number(double(m_options.timeLimit.count()) / 1000.0));
    }

    // The engine's text for a thrown value: "Error: boom", "SyntaxError: ...", or the value itself.
    QString describe(JSValue error) const {
        // A script stopped by interruptHandler() leaves the engine's own interruption error, which
        // would tell a user little. Past the deadline the time limit is given as the reason
        // instead.
        if (m_deadline.hasExpired())
            return timeLimitText();
        std::size_t length = 0;
        // Turning a value into text can run the script's own toString, which may throw. The new
        // exception is then fetched and dropped, so it does not stay pending in the context.
        const char *text = m_api.JS_ToCStringLen2(m_ctx, &length, error, 0);
        if (!text) {
            const Value ignored = own(m_api.JS_GetException(m_ctx));
            return QStringLiteral("The script failed with an error that cannot be shown as text");
        }
        QString result = QString::fromUtf8(text, qsizetype(length));
        m_api.JS_FreeCString(m_ctx, text);
        return result;
    }

    // Fetching the exception also clears it from the context, so this is called once per failure;
    // a second call would find nothing of it.
    QString exceptionText() const {
        const Value error = own(m_api.JS_GetException(m_ctx));
        return describe(error.get());
    }

    // An empty result means an object main may return. Functions and arrays carry the object tag
    // too, so they are told apart by a second question to the engine.
    static QString kindOf(const QuickJs &api, JSContext *ctx, JSValue v) {
        switch (JS_VALUE_GET_TAG(v)) {
        case JS_TAG_UNDEFINED:
            return QStringLiteral("undefined");
        case JS_TAG_NULL:
            return QStringLiteral("null");
        case JS_TAG_BOOL:
            return QStringLiteral("a boolean");
        case JS_TAG_INT:
        case JS_TAG_FLOAT64:
            return QStringLiteral("a number");
        case JS_TAG_STRING:
            return QStringLiteral("a string");
        case JS_TAG_SYMBOL:
            return QStringLiteral("a symbol");
        case JS_TAG_BIG_INT:
        case JS_TAG_BIG_FLOAT:
        case JS_TAG_BIG_DECIMAL:
            return QStringLiteral("a bigint");
        case JS_TAG_OBJECT:
            if (api.JS_IsFunction(ctx, v))
                return QStringLiteral("a function");
            if (api.JS_IsArray(ctx, v) > 0)
                return QStringLiteral("an array");
            return {};
        default:
            return QStringLiteral("an unknown value");
        }
    }

    // The same question asked of the parsed JSON. It is needed because a toJSON method can replace
    // the object while it is written: one returning [1] passes the check on the engine value and
    // arrives here as an array.
    static QString kindOf(const Json &json) {
        switch (json.type()) {
        case Json::value_t::object:
            return {};
        case Json::value_t::array:
            return QStringLiteral("an array");
        case Json::value_t::string:
            return QStringLiteral("a string");
        case Json::value_t::boolean:
            return QStringLiteral("a boolean");
        case Json::value_t::null:
            return QStringLiteral("null");
        default:
            return QStringLiteral("a number");
        }
    }

    static QString notAnObject(const QString &kind) {
        return QStringLiteral("The script's main must return an object, but it returned %1").arg(kind);
    }

    // Through the engine's own JSON.stringify, so keys keep the engine's property order and
    // values JSON cannot hold (BigInt, cycles) fail with the engine's text. Its recursion has no
    // stack check of its own: the replacer, a script function, is called at every level and its
    // call checks the stack limit, so a deeply nested result fails instead of crashing.
    Expected<Json> toJson(JSValue value) const {
        if (const QString kind = kindOf(m_api, m_ctx, value); !kind.isEmpty())
            return unexpected(notAnObject(kind));
        const Value text = own(m_api.JS_JSONStringify(m_ctx, value, m_replacer.get(), jsUndefined()));
        if (text.isException())
            return unexpected(exceptionText());
        // JSON.stringify gives undefined, not a text, when for instance the object's toJSON
        // returns undefined.
        if (!JS_IsString(text.get()))
            return unexpected(notAnObject(kindOf(m_api, m_ctx, text.get())));
        // From here on the result is plain bytes, so the JSON read from it holds no engine values
        // and can outlive the context.
        const std::optional<QByteArray> utf8 = toUtf8(text.get());
        if (!utf8)
            return unexpected(exceptionText());
        Expected<Json> json = readJson(QByteArrayView(*utf8));
        if (!json)
            return unexpected(QStringLiteral("The script's result could not be read as JSON: ") +
                              json.error());
        if (const QString kind = kindOf(*json); !kind.isEmpty())
            return unexpected(notAnObject(kind));
        return json;
    }

    // nullopt with the engine's exception pending when the value cannot be turned into a text.
    std::optional<QByteArray> toUtf8(JSValue value) const {
        std::size_t length = 0;
        const char *text = m_api.JS_ToCStringLen2(m_ctx, &length, value, 0);
        if (!text)
            return std::nullopt;
        // Copied by length, so a NUL inside the text does not cut it short, and copied before the
        // engine's buffer is freed.
        QByteArray bytes(text, qsizetype(length));
        m_api.JS_FreeCString(m_ctx, text);
        return bytes;
    }

    // The message goes in through "%s", so a percent sign in it, for example in a header name, is
    // not read as a format. Returns the exception marker; the error itself stays pending in the
    // context.
    JSValue throwTypeError(const QString &message) const {
        return m_api.JS_ThrowTypeError(m_ctx, "%s", message.toUtf8().constData());
    }

    // Calls a promise's resolve or reject function.
    void settle(const Value &function, JSValue argument) const {
        // Settling queues the promise's reactions as jobs; they run in the next runJobs(), not
        // here. An exception from the call is taken out and dropped, so a later failure does not
        // report it by mistake.
        JSValue arguments[] = {argument};
        const Value result = own(m_api.JS_Call(m_ctx, function.get(), jsUndefined(), 1, arguments));
        if (result.isException())
            const Value ignored = own(m_api.JS_GetException(m_ctx));
    }

    void rejectWithException(const Value &reject) const {
        const Value error = own(m_api.JS_GetException(m_ctx));
        settle(reject, error.get());
    }

    void rejectWithTypeError(const Value &reject, const QString &message) const {
        // Throwing and at once fetching the error is how a real TypeError object is made, with the
        // engine's own type and stack; nothing is left pending afterwards.
        throwTypeError(message);
        rejectWithException(reject);
    }

    // A promise already settled with `value`.
    JSValue settledPromise(const Value &value, bool rejected) const {
        JSValue functions[2];
        Value promise = own(m_api.JS_NewPromiseCapability(m_ctx, functions));
        if (promise.isException())
            return promise.release();
        // The array is filled only when the promise was made, so the two functions may be owned
        // only after the check above.
        const Value resolve = own(functions[0]);
        const Value reject = own(functions[1]);
        settle(rejected ? reject : resolve, value.get());
        return promise.release();
    }

    // The token rule of HTTP for methods and header names. "X-Token" passes; an empty text, "a b"
    // and anything outside ASCII do not.
    static bool isToken(const QByteArray &text) {
        static const QByteArray extra = QByteArrayLiteral("!#$%&'*+-.^_`|~");
        if (text.isEmpty())
            return false;
        for (const char c : text) {
            const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!alnum && !extra.contains(c))
                return false;
        }
        return true;
    }

    bool readHeaders(JSValue headers, FetchRequest &request) const {
        JSPropertyEnum *names = nullptr;
        uint32_t count = 0;
        // Own, enumerable text keys only: inherited members and symbols are not taken for headers.
        if (m_api.JS_GetOwnPropertyNames(m_ctx, &names, &count, headers,
                                         JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0)
            return false;
        bool ok = true;
        // The loop goes on after a failure, because every atom in the array holds a reference that
        // has to be released. `ok` stops the reading, not the releasing.
        for (uint32_t i = 0; i < count; ++i) {
            if (ok) {
                const char *name = m_api.JS_AtomToCString(m_ctx, names[i].atom);
                if (!name) {
                    ok = false;
                } else {
                    // Copied because the engine's text is freed two lines below, while the key is
                    // still needed for the checks and the request.
                    const QByteArray key(name);
                    const Value value = own(m_api.JS_GetPropertyStr(m_ctx, headers, name));
                    m_api.JS_FreeCString(m_ctx, name);
                    std::optional<QByteArray> text;
                    if (!value.isException())
                        text = toUtf8(value.get());
                    // A failed read has already left its exception pending. Otherwise the name
                    // must be a token and the value free of CR, LF and NUL, since a line break in
                    // a value such as "a\r\nX: 1" would start a second header line.
                    if (!text) {
                        ok = false;
                    } else if (!isToken(key) || text->contains('\r') || text->contains('\n') ||
                               text->contains('\0')) {
                        throwTypeError(
                            QStringLiteral("fetch: invalid header %1").arg(QString::fromUtf8(key)));
                        ok = false;
                    } else {
                        request.headers.append({key, *text});
                    }
                }
            }
            m_api.JS_FreeAtom(m_ctx, names[i].atom);
        }
        m_api.js_free(m_ctx, names);
        return ok;
    }

    // nullopt with an exception pending (a TypeError of ours, or whatever the script's getters threw).
    std::optional<FetchRequest> readRequest(int argc, JSValue *argv) const {
        FetchRequest request;
        if (argc < 1) {
            throwTypeError(QStringLiteral("fetch: a URL is required"));
            return std::nullopt;
        }
        const std::optional<QByteArray> url = toUtf8(argv[0]);
        if (!url)
            return std::nullopt;
        request.url = QUrl(QString::fromUtf8(*url), QUrl::StrictMode);
        const QString scheme = request.url.scheme();
        if (!request.url.isValid() || (scheme != u"http" && scheme != u"https") ||
            request.url.host().isEmpty()) {
            throwTypeError(QStringLiteral("fetch: only absolute http and https URLs can be fetched"));
            return std::nullopt;
        }
        // undefined and null mean no options and leave the default GET. Each property read below
        // can run a getter of the script, so each is followed by its own check for an exception.
        if (argc >= 2 && !JS_IsUndefined(argv[1]) && !JS_IsNull(argv[1])) {
            const JSValue options = argv[1];
            if (!JS_IsObject(options)) {
                throwTypeError(QStringLiteral("fetch: the options must be an object"));
                return std::nullopt;
            }
            const Value method = own(m_api.JS_GetPropertyStr(m_ctx, options, "method"));
            if (method.isException())
                return std::nullopt;
            if (!method.isUndefined()) {
                const std::optional<QByteArray> text = toUtf8(method.get());
                if (!text)
                    return std::nullopt;
                if (!isToken(*text)) {
                    throwTypeError(QStringLiteral("fetch: invalid method"));
                    return std::nullopt;
                }
                // Common methods are accepted in any letter case: "post" is sent as "POST". Others
                // keep their spelling, so "purge" stays "purge".
                static const QList<QByteArray> normalised = {"DELETE", "GET",  "HEAD", "OPTIONS",
                                                             "PATCH",  "POST", "PUT"};
                const QByteArray upper = text->toUpper();
                request.method = normalised.contains(upper) ? upper : *text;
            }
            const Value headers = own(m_api.JS_GetPropertyStr(m_ctx, options, "headers"));
            if (headers.isException())
                return std::nullopt;
            if (JS_IsObject(headers.get()) && !readHeaders(headers.get(), request))
                return std::nullopt;
            const Value body = own(m_api.JS_GetPropertyStr(m_ctx, options, "body"));
            if (body.isException())
                return std::nullopt;
            // null counts as no body. Other values are turned into text as JavaScript does it: 42
            // is sent as "42" and a plain object as "[object Object]".
            if (!body.isUndefined() && !JS_IsNull(body.get())) {
                request.body = toUtf8(body.get());
                if (!request.body)
                    return std::nullopt;
            }
        }
        // Checked last, when method and body are both known, and on the normalised method, so
        // "get" with a body is refused as well.
        if (request.body && (request.method == "GET" || request.method == "HEAD")) {
            throwTypeError(QStringLiteral("fetch: a GET or HEAD request cannot have a body"));
            return std::nullopt;
        }
        return request;
    }

    // The promise is made first, so a bad argument, a missing client or too many requests reject
    // it instead of throwing at the caller, as scripts expect of fetch.
    JSValue fetch(int argc, JSValue *argv) {
        JSValue functions[2];
        Value promise = own(m_api.JS_NewPromiseCapability(m_ctx, functions));
        if (promise.isException())
            return promise.release();
        Value resolve = own(functions[0]);
        Value reject = own(functions[1]);

        const std::optional<FetchRequest> request = readRequest(argc, argv);
        if (!request) {
            rejectWithException(reject);
            return promise.release();
        }
        if (!m_client) {
            rejectWithTypeError(reject, QStringLiteral("fetch: no HTTP client is available"));
            return promise.release();
        }
        // A negative limit would turn into a huge number when cast to size_t; with qMax it becomes
        // 0 and refuses each request. With a limit of 2, a third request is refused until one of
        // the first two has ended.
        if (m_fetches.size() >= std::size_t(qMax(0, m_options.maxPendingFetches))) {
            rejectWithTypeError(reject, QStringLiteral("fetch: too many requests at once (at most %1)")
                                            .arg(m_options.maxPendingFetches));
            return promise.release();
        }

        HttpRequestOptions options;
        options.cancelToken = std::make_shared<CancelToken>();
        options.maxBodySize = m_options.maxResponseSize;
        options.headers = request->headers;
        // Header names ignore letter case, so a "Content-Type" set by the script in whatever
        // spelling keeps the default below from being added.
        const bool typed =
            std::any_of(request->headers.cbegin(), request->headers.cend(), [](const auto &header) {
                return header.first.compare("content-type", Qt::CaseInsensitive) == 0;
            });
        const QByteArray contentType =
            request->body && !typed ? QByteArrayLiteral("text/plain;charset=UTF-8") : QByteArray();
        const quint64 id = ++m_lastFetchId;
        // Entered before the request is sent, so a reply that ends at once already finds its entry
        // in fetchDone().
        m_fetches.emplace(id, PendingFetch{options.cancelToken, std::move(resolve), std::move(reject)});
        // Its end comes back through the waker, which outlives the run.
        awaitFetch(m_client->send(request->method, request->url, request->body.value_or(QByteArray()),
                                  contentType, std::move(options)),
                   m_waker.get(), id);
        return promise.release();
    }

public:
    void fetchDone(quint64 id, const HttpReply &reply) {
        // An unknown id means the fetch was already ended by abortFetches(); the engine is then
        // not entered at all.
        std::optional<PendingFetch> fetch = takeFetch(id);
        if (!fetch)
            return;
        const Entered entered(*this);
        if (reply.isOk() || reply.errorAnswer()) {
            // An HTTP error status still gives a response, as fetch does.
            const Value response = makeResponse(reply.isOk() ? reply.response() : *reply.errorAnswer());
            if (response.isException())
                rejectWithException(fetch->reject);
            else
                settle(fetch->resolve, response.get());
        } else if (reply.error().kind() == HttpError::Kind::tooLarge) {
            rejectWithTypeError(fetch->reject, tooLargeText());
        } else if (reply.error().kind() == HttpError::Kind::cancelled) {
            rejectWithTypeError(fetch->reject, QStringLiteral("fetch: the request was cancelled"));
        } else {
            // The client's error text never names the URL, which may carry a token.
            rejectWithTypeError(fetch->reject, QStringLiteral("fetch failed: ") + reply.error().toText());
        }
        // The settling above only queued jobs; the coroutine has to be woken to run them.
        wake();
    }

private:
    std::optional<PendingFetch> takeFetch(quint64 id) {
        const auto it = m_fetches.find(id);
        if (it == m_fetches.end())
            return std::nullopt;
        // Moved out and erased before anything else happens, so a fetch is settled once even if
        // its end is reported again during the handling.
        PendingFetch fetch = std::move(it->second);
        m_fetches.erase(it);
        return fetch;
    }

    QString tooLargeText() const {
        return QStringLiteral("fetch: the response is larger than %1 bytes").arg(m_options.maxResponseSize);
    }

    void abortFetches() {
        while (!m_fetches.empty()) {
            // Starts from the first entry each time and keeps no iterator, because a cancel may
            // lead back into code that changes the map. The rejections queue jobs that are no
            // longer run, as the run is being destroyed.
            std::optional<PendingFetch> fetch = takeFetch(m_fetches.begin()->first);
            // Taken first: the request's end, which comes inside the cancel, finds nothing to do.
            fetch->cancel->cancel();
            rejectWithTypeError(fetch->reject, QString::fromLatin1(fetchEnded));
        }
    }

    // Takes over `value`. An exception passed in counts as a failure, so makeResponse can hand
    // over the results of engine calls unchecked. JS_DefinePropertyValueStr consumes the reference
    // even when it fails, hence release().
    bool define(JSValue object, const char *name, Value value) const {
        if (value.isException())
            return false;
        return m_api.JS_DefinePropertyValueStr(m_ctx, object, name, value.release(), JS_PROP_C_W_E) >= 0;
    }

    Value newString(const QByteArray &utf8) const {
        return own(m_api.JS_NewStringLen(m_ctx, utf8.constData(), std::size_t(utf8.size())));
    }

    // A response object: status, ok, statusText, url, headers.get/has, text(), json().
    Value makeResponse(const HttpResponse &reply) const {
        const int status = reply.statusCode;
        const QByteArray &body = reply.body;
        Value response = own(m_api.JS_NewObject(m_ctx));
        if (response.isException())
            return response;
        // Without a prototype, so a header named like an Object member (constructor, __proto__)
        // reads as what the server sent.
        const Value names = own(m_api.JS_NewObjectProto(m_ctx, jsNull()));
        if (names.isException())
            return own(jsException());
        // Names are stored in lower case, as header() looks them up, and repeated headers are
        // joined: "Vary: a" and "vary: b" become "vary" with "a, b". An empty first value adds no
        // separator.
        std::map<QByteArray, QByteArray> merged;
        for (const auto &[name, value] : reply.headers) {
            QByteArray &slot = merged[name.toLower()];
            if (!slot.isEmpty())
                slot.append(", ");
            slot.append(value);
        }
        for (const auto &[name, value] : merged) {
            if (!define(names.get(), name.constData(), newString(value)))
                return own(jsException());
        }
        const Value headers = own(m_api.JS_NewObject(m_ctx));
        if (headers.isException())
            return own(jsException());
        // JS_NewCFunctionData takes its own references to the data, so the functions keep the
        // header map and the body text alive after the local holders are gone.
        JSValue headerData[] = {names.get()};
        const Value bodyText = newString(body);
        if (bodyText.isException())
            return own(jsException());
        JSValue bodyData[] = {bodyText.get()};
        const QByteArray &reason = reply.reasonPhrase;
        // The chain stops at the first failure and leaves its exception pending, with which
        // fetchDone() rejects the promise. `headers` is passed as a duplicate because define()
        // consumes a reference and the local holder releases another.
        const bool ok =
            define(response.get(), "status", own(JS_NewInt32(m_ctx, status))) &&
            define(response.get(), "ok", own(JS_NewBool(m_ctx, status >= 200 && status <= 299))) &&
            define(response.get(), "statusText", newString(reason)) &&
            define(response.get(), "url", newString(reply.url.toEncoded())) &&
            define(headers.get(), "get",
                   own(m_api.JS_NewCFunctionData(m_ctx, &Run::headerEntry, 1, 0, 1, headerData))) &&
            define(headers.get(), "has",
                   own(m_api.JS_NewCFunctionData(m_ctx, &Run::headerEntry, 1, 1, 1, headerData))) &&
            define(response.get(), "headers", own(headers.dup())) &&
            define(response.get(), "text",
                   own(m_api.JS_NewCFunctionData(m_ctx, &Run::bodyEntry, 0, 0, 1, bodyData))) &&
            define(response.get(), "json",
                   own(m_api.JS_NewCFunctionData(m_ctx, &Run::bodyEntry, 0, 1, 1, bodyData)));
        if (!ok)
            return own(jsException());
        return response;
    }

    // headers.get(name) (magic 0) and headers.has(name) (magic 1).
    JSValue header(int argc, JSValue *argv, int magic, JSValue *data) const {
        // A call without a name looks for "undefined", as JavaScript turns a missing argument into
        // that text.
        const std::optional<QByteArray> name =
            argc > 0 ? toUtf8(argv[0]) : std::optional<QByteArray>(QByteArrayLiteral("undefined"));
        if (!name)
            return jsException();
        Value value = own(m_api.JS_GetPropertyStr(m_ctx, data[0], name->toLower().constData()));
        if (value.isException())
            return value.release();
        // A header with an empty value is an empty string, not undefined: has() gives true and
        // get() gives "". Only a missing one gives false and null.
        if (magic == 1)
            return JS_NewBool(m_ctx, !value.isUndefined());
        return value.isUndefined() ? jsNull() : value.release();
    }

    // text() (magic 0) and json() (magic 1), each a promise as fetch has them.
    JSValue bodyMethod(int magic, JSValue *data) const {
        // The data belongs to the function object and is borrowed here, so the holder gets a
        // duplicate. The text stays with the function, which may therefore be called more than
        // once.
        if (magic == 0)
            return settledPromise(own(JS_DupValue(m_ctx, data[0])), false);
        const std::optional<QByteArray> text = toUtf8(data[0]);
        if (!text)
            return jsException();
        // The parser expects a NUL after the given length, which QByteArray provides. A body that
        // is not JSON gives a rejected promise carrying the engine's SyntaxError, not an exception
        // at the call.
        const Value parsed =
            own(m_api.JS_ParseJSON(m_ctx, text->constData(), std::size_t(text->size()), "<response>"));
        if (!parsed.isException())
            return settledPromise(parsed, false);
        const Value error = own(m_api.JS_GetException(m_ctx));
        return settledPromise(error, true);
    }

    // Armed on every wait: a timer may fire a little before the deadline, and the wait then
    // starts over for the rest.
    void armDeadlineTimer() {
        // Rounded up, since rounding down would fire early and wait again for the rest: 1.2 ms
        // left gives a 2 ms timer. When nothing is left, the minimum of 1 ms still brings one
        // wake-up, in which runJobs() fails the run.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline.remainingTimeAsDuration());
        m_deadlineTimer->start(std::max(left, std::chrono::milliseconds(1)));
    }

    void wake() {
        // With no coroutine waiting the run is already executing and will empty the job queue
        // before it waits, so nothing is lost. A second reply before the queued call has run
        // shares that wake-up.
        if (!m_waiting || m_wakePosted)
            return;
        m_wakePosted = true;
        // Queued, so the coroutine (which may end the run) never resumes inside a reply's signal.
        QMetaObject::invokeMethod(
            m_waker.get(),
            [waker = m_waker.get()] {
                if (waker->run)
                    waker->run->resume();
            },
            Qt::QueuedConnection);
    }

    void resume() {
        // Cleared before the coroutine goes on, so that replies during its next wait can post a
        // wake-up again.
        m_wakePosted = false;
        // The run may end, and be destroyed, inside resume(): nothing of it is touched afterwards.
        if (const std::coroutine_handle<> handle = std::exchange(m_waiting, {}))
            handle.resume();
    }

    static Run *current(JSContext *ctx) {
        // The context must belong to the run that is entered on this thread; an engine call made
        // without an Entered in scope would break this. The assertion is absent from release
        // builds, where the callers' null test remains.
        Run *run = t_currentRun;
        Q_ASSERT(run && run->m_ctx == ctx);
        return run;
    }

    static JSValue fetchEntry(JSContext *ctx, JSValue, int argc, JSValue *argv) {
        Run *run = current(ctx);
        return run ? run->fetch(argc, argv) : jsUndefined();
    }

    static JSValue headerEntry(JSContext *ctx, JSValue, int argc, JSValue *argv, int magic, JSValue *data) {
        const Run *run = current(ctx);
        return run ? run->header(argc, argv, magic, data) : jsUndefined();
    }

    static JSValue bodyEntry(JSContext *ctx, JSValue, int, JSValue *, int magic, JSValue *data) {
        const Run *run = current(ctx);
        return run ? run->bodyMethod(magic, data) : jsUndefined();
    }

    // Only stores the value and leaves the conversion to runJobs(), outside the engine's callback.
    // The first settlement counts. The argument is borrowed from the engine, so it is duplicated
    // before it is kept.
    static JSValue mainSettledEntry(JSContext *ctx, JSValue, int argc, JSValue *argv, int magic, JSValue *) {
        Run *run = current(ctx);
        if (run && !run->m_settledValue) {
            run->m_fulfilled = magic == 0;
            run->m_settledValue = run->own(JS_DupValue(ctx, argc > 0 ? argv[0] : jsUndefined()));
        }
        return jsUndefined();
    }

    // The engine calls this from time to time while it executes script code; a result other than 0
    // aborts the script. This is what ends a loop such as while (true) {}, which never gets back
    // to runJobs().
    static int interruptHandler(JSRuntime *, void *opaque) {
        return static_cast<const Run *>(opaque)->m_deadline.hasExpired() ? 1 : 0;
    }

    const QuickJs &m_api;
    const ScriptEngineOptions m_options;
    HttpClient *const m_client;
    const QDeadlineTimer m_deadline;
    JSRuntime *m_rt = nullptr;
    JSContext *m_ctx = nullptr;
    Value m_promiseCtor;
    Value m_promiseThen;
    Value m_replacer;
    // An optional and not a plain Value, because undefined is itself a possible settled value and
    // must differ from "not settled yet".
    std::optional<Value> m_settledValue;
    bool m_fulfilled = false;
    // Empty as long as the run is undecided; finish() writes it once.
    std::optional<Expected<Json>> m_outcome;
    std::map<quint64, PendingFetch> m_fetches;
    // Counts up and is not reused, so a late reply cannot be taken for the end of another fetch.
    quint64 m_lastFetchId = 0;
    struct DeleteLater {
        void operator()(QObject *object) const { object->deleteLater(); }
    };
    // Released by hand in the destructor (deleteLater), never deleted at once.
    std::unique_ptr<Waker, DeleteLater> m_waker{new Waker};
    QTimer *m_deadlineTimer = nullptr;
    // Set only while the coroutine is suspended in nextEvent(); resume() empties it before going
    // on, so one wait is resumed once.
    std::coroutine_handle<> m_waiting;
    bool m_wakePosted = false;
};

QCoro::Task<> awaitFetch(QCoro::Task<HttpReply> pending, QPointer<Waker> waker, quint64 id) {
    // The waker can be gone when the reply arrives, which nulls the QPointer, or still waiting for
    // its deletion with `run` already cleared. Both cases are tested after the wait, and the reply
    // is then dropped.
    const HttpReply reply = co_await pending;
    if (waker && waker->run)
        waker->run->fetchDone(id, reply);
}

// The parameters are taken by value so that the coroutine's frame owns them across its
// suspensions. The client is a bare pointer and must outlive the run; a null one only makes fetch
// reject.
QCoro::Task<Expected<Json>> runScript(ScriptEngineOptions options, HttpClient *client, QString script,
                                      Json config) {
    if (!config.is_object())
        co_return unexpected(QStringLiteral("The configuration handed to the script is not a map"));
    // Lets a script read or extend config["proxy-providers"] without testing for it first. An
    // existing value of whatever kind is left as it is.
    if (!config.contains("proxy-providers"))
        config["proxy-providers"] = Json::object();
    const QByteArray source = ScriptEngine::sourceText(script, config);
    // The source text now holds the whole configuration, so this copy is dropped before the engine
    // starts to use memory of its own.
    config = Json();

    // Done before the run exists, so the time for loading the library does not count against the
    // script's limit.
    const Expected<const QuickJs *> api =
        loadQuickJs(options.libraryPath.isEmpty() ? ScriptEngine::defaultLibraryPath() : options.libraryPath);
    if (!api)
        co_return unexpected(api.error());

    Run run(**api, options, client);
    if (const QString error = run.setUp(); !error.isEmpty())
        co_return unexpected(error);
    run.evaluate(source);
    // Each turn empties the job queue, then checks for an outcome, then waits. A fetch's end and
    // the timer both resume the wait, and the next runJobs() tells them apart by looking at the
    // deadline.
    for (;;) {
        run.runJobs();
        if (run.finished())
            break;
        // Nothing but a fetch can settle main's promise once the job queue is empty.
        if (!run.hasPendingFetches()) {
            run.fail(QStringLiteral("The script's main returned a promise that never settles"));
            break;
        }
        co_await run.nextEvent();
    }
    co_return run.takeOutcome();
}

} // namespace

} // namespace ravik

#endif // RAVIK_HAVE_QUICKJS

namespace ravik {

ScriptEngine::ScriptEngine(HttpClient *client, ScriptEngineOptions options)
    : m_client(client)
    , m_options(std::move(options)) {}

// Applies to evaluations started afterwards. One already running keeps the pointer it was given,
// so the former client must stay alive until that one ends.
void ScriptEngine::setHttpClient(HttpClient *client) {
    m_client = client;
}

// The configuration is written into the source as an argument of main, with JSON serving as a
// JavaScript literal. The line break before the call ends a // comment on the script's last line,
// which would otherwise swallow it. Invalid UTF-8 in the configuration becomes a replacement
// character instead of an exception.
QByteArray ScriptEngine::sourceText(const QString &script, const Json &config) {
    // ASCII-only JSON: no line or paragraph separators that an older parser might read as line ends.
    const std::string json = config.dump(-1, ' ', true, Json::error_handler_t::replace);
    QByteArray source;
    // One UTF-16 unit takes at most 3 bytes in UTF-8, and the fixed text around script and JSON
    // takes 24 bytes, so the buffer does not have to grow.
    source.reserve(qsizetype(script.size() * 3 + json.size() + 32));
    source.append("      ").append(script.toUtf8()).append("\n      main(");
    source.append(json.data(), qsizetype(json.size())).append(")\n    ");
    return source;
}

QString ScriptEngine::defaultLibraryPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libquickjs.so");
}

QCoro::Task<Expected<Json>> ScriptEngine::handleEvaluate(QString script, Json config) const {
#if RAVIK_HAVE_QUICKJS
    // Options, script and configuration go into the frame of runScript and nothing there refers to
    // this object, so the evaluation does not depend on the ScriptEngine staying alive, only on
    // the client.
    return runScript(m_options, m_client, std::move(script), std::move(config));
#else
    Q_UNUSED(script)
    Q_UNUSED(config)
    co_return unexpected(QStringLiteral("This build has no script engine"));
#endif
}

} // namespace ravik
