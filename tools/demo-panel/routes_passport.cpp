// SPDX-License-Identifier: GPL-3.0-or-later
// Sign-in, registration with e-mail codes (printed on the log, since there is no mail) and
// password reset.
#include "routes.h"

#include <QRandomGenerator>
#include <QTextStream>

namespace ravik::demo {

namespace {

// Turns an e-mail address and a password into a session, and proves ownership of the address by a
// code. sendEmailVerify stores one code per address in the state's "email_codes"; registration and
// password reset must then present it, and takeEmailCode() uses it up. Login and registration both
// end in sessionAnswer(), while a reset opens no session. The lifetime counts from the sending,
// and an age of exactly 300 seconds still passes.
constexpr qint64 codeLifetime = 300; // seconds
constexpr qint64 codeInterval = 60;  // seconds between two sendings to one address

// Counts UTF-16 units, not bytes: four Chinese characters take 12 bytes in UTF-8 but count as 4
// and are refused.
std::string password(Call &call, const char *key) {
    const std::string text = call.text(key, 64);
    if (QString::fromStdString(text).size() < 8)
        invalid("密码必须大于8个字符");
    return text;
}

// Takes the e-mail code sent to `email`; refuses a wrong or outdated one.
void takeEmailCode(PanelState &state, const std::string &email, const std::string &code) {
    Json &codes = state.data()["email_codes"];
    const auto sent = codes.find(email);
    if (sent == codes.end() || (*sent)["code"] != code ||
        PanelState::now() - (*sent)["sent_at"].get<qint64>() > codeLifetime)
        refuse("邮箱验证码有误");
    // Erased on success, so a code works once; a refused attempt leaves it in place.
    codes.erase(sent);
}

// Each call opens a further session for the account.
Json sessionAnswer(PanelState &state, const Json &user) {
    return {{"token", user["token"]},
            {"is_admin", 0},
            {"auth_data", state.openSession(user["id"].get<qint64>())}};
}

bool suffixAllowed(const PanelServer &server, const std::string &email) {
    if (server.scenario(Scenario::openEmail))
        return true;
    const std::string domain = email.substr(email.find('@') + 1);
    // Held in a variable because looping over a member of the temporary would leave the loop with
    // a dangling reference.
    const Json config = siteConfig();
    for (const Json &suffix : config["email_whitelist_suffix"])
        if (QString::fromStdString(domain).compare(QString::fromStdString(suffix.get<std::string>()),
                                                   Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

void addPassportRoutes(PanelServer &server) {
    PanelState &state = server.state();
    using A = PanelServer::Access;

    server.on("POST", QStringLiteral("/api/v1/passport/auth/login"), A::open, true, [&state](Call &call) {
        const std::string email = call.email("email");
        const std::string given = call.text("password", 64);
        const Json *user = state.userByEmail(email);
        // An unknown address and a wrong password share one refusal. The given password is hashed
        // with the account's own salt before the comparison.
        if (!user || PanelState::passwordHash((*user)["password_salt"], given) != (*user)["password_hash"])
            refuse("邮箱或密码错误");
        return Reply::data(sessionAnswer(state, *user));
    });

    server.on("POST", QStringLiteral("/api/v1/passport/auth/register"), A::open, true, [&](Call &call) {
        const std::string email = call.email("email");
        const std::string chosen = password(call, "password");
        const std::string code = call.text("email_code", 16);
        const std::optional<std::string> invite = call.optionalText("invite_code", 32);
        if (!suffixAllowed(server, email))
            refuse("邮箱后缀不处于白名单中");
        if (state.userByEmail(email))
            refuse("邮箱已在数据库中存在");
        // Keeps the inviter's id rather than a pointer, as adding the new user may move the
        // existing ones in memory.
        std::optional<qint64> inviter;
        if (invite) {
            for (const Json &user : state.data()["users"])
                for (const Json &entry : user["invite_codes"])
                    if (entry["code"] == *invite)
                        inviter = user["id"].get<qint64>();
            if (!inviter)
                refuse("邀请码无效");
        }
        // The last check on purpose: a request refused for its domain, address or invitation does
        // not use up the code.
        takeEmailCode(state, email, code);
        const Json &user = state.addUser(email, chosen, inviter);
        return Reply::data(sessionAnswer(state, user));
    });

    server.on("POST", QStringLiteral("/api/v1/passport/comm/sendEmailVerify"), A::open, true,
              [&state](Call &call) {
                  const std::string email = call.email("email");
                  Json &codes = state.data()["email_codes"];
                  // contains() goes first because codes[email] would insert an empty entry for a
                  // new address.
                  if (codes.contains(email) &&
                      PanelState::now() - codes[email]["sent_at"].get<qint64>() < codeInterval)
                      refuse("验证码已发送，请过一会再请求");
                  // The upper bound is exclusive, so codes run from 100000 to 999999 and have six
                  // digits.
                  const std::string code =
                      QString::number(QRandomGenerator::system()->bounded(100000, 1000000)).toStdString();
                  // Replaces any earlier code, even one still within its lifetime, so only the
                  // latest works.
                  codes[email] = {{"code", code}, {"sent_at", PanelState::now()}};
                  QTextStream(stdout) << "demo-panel: e-mail code for " << QString::fromStdString(email)
                                      << ": " << QString::fromStdString(code) << Qt::endl;
                  return Reply::data(true);
              });

    server.on("POST", QStringLiteral("/api/v1/passport/auth/forget"), A::open, true, [&state](Call &call) {
        const std::string email = call.email("email");
        const std::string chosen = password(call, "password");
        const std::string code = call.text("email_code", 16);
        Json *user = state.userByEmail(email);
        if (!user)
            refuse("该邮箱不存在系统中");
        takeEmailCode(state, email, code);
        // Salt and hash must change together, since login hashes with the stored salt.
        const std::string salt = PanelState::randomHex(8);
        (*user)["password_salt"] = salt;
        (*user)["password_hash"] = PanelState::passwordHash(salt, chosen);
        return Reply::data(true);
    });
}

} // namespace ravik::demo
