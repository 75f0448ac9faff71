#pragma once

#include "tests/support/FixtureServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <condition_variable>
#include <functional>
#include <mutex>

// An OpenAI-compatible chat-completions service on loopback. By default it
// "translates" every value of the JSON object in the user message into
// "AI" + value; a test may replace the answer, hold requests until it lets
// them go, and read what each request carried.
class ChatStandIn {
public:
    struct Seen {
        QString model;
        QString system;
        QJsonObject batch;      // the user message parsed
        QString userText;       // the user message as sent
        QByteArray authorization;
    };
    // Returns the assistant's message content for a batch; a negative
    // status answers with that HTTP status instead.
    using Answer = std::function<QString(const QJsonObject& batch, int* status)>;

    explicit ChatStandIn(const QString& address)
        : server(address)
    {
        server.route(QStringLiteral("/v1/chat/completions"), FixtureRoute::handler([this](const FixtureRequest& r) {
            return answer(r);
        }));
    }

    ~ChatStandIn() { release(); }
    ChatStandIn(const ChatStandIn&) = delete;
    ChatStandIn& operator=(const ChatStandIn&) = delete;

    QString endpoint() const { return server.url(QStringLiteral("/v1")); }

    static QString translated(const QJsonObject& batch, int*)
    {
        QJsonObject out;
        for (auto it = batch.constBegin(); it != batch.constEnd(); ++it)
            out.insert(it.key(), QStringLiteral("AI") + it.value().toString());
        return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
    }

    void setAnswer(const Answer& a)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = a;
    }

    // Requests wait (up to a minute) until release().
    void hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held = false;
        }
        m_wake.notify_all();
    }

    QList<Seen> seen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    FixtureResponse answer(const FixtureRequest& r)
    {
        const QJsonObject request = QJsonDocument::fromJson(r.body).object();
        const QJsonArray messages = request.value(QStringLiteral("messages")).toArray();
        Seen seen;
        seen.model = request.value(QStringLiteral("model")).toString();
        for (const QJsonValue& m : messages) {
            const QJsonObject message = m.toObject();
            if (message.value(QStringLiteral("role")).toString() == QLatin1String("system"))
                seen.system = message.value(QStringLiteral("content")).toString();
            else
                seen.userText = message.value(QStringLiteral("content")).toString();
        }
        seen.batch = QJsonDocument::fromJson(seen.userText.toUtf8()).object();
        seen.authorization = r.header("Authorization");
        Answer answerNow;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_seen.append(seen);
            m_wake.wait_for(lock, std::chrono::seconds(60), [this] { return !m_held; });
            answerNow = m_answer;
        }
        int status = 200;
        const QString content = answerNow ? answerNow(seen.batch, &status) : translated(seen.batch, &status);
        if (status != 200)
            return FixtureResponse::json("{\"error\":{\"message\":\"overloaded\"}}", status);
        const QJsonObject reply{
            {QStringLiteral("id"), QStringLiteral("chatcmpl-1")},
            {QStringLiteral("object"), QStringLiteral("chat.completion")},
            {QStringLiteral("model"), seen.model},
            {QStringLiteral("choices"),
             QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                    {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"),
                                                                             QStringLiteral("assistant")},
                                                                            {QStringLiteral("content"), content}}},
                                    {QStringLiteral("finish_reason"), QStringLiteral("stop")}}}}};
        return FixtureResponse::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_held = false;
    Answer m_answer;
    QList<Seen> m_seen;

public:
    // Last, so that it stops its threads before the state they use goes.
    FixtureServer server;
};
