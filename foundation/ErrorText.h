#pragma once

#include <QAbstractSocket>
#include <QNetworkReply>
#include <QString>

namespace util {

// Fills an optional error out-parameter; callers may pass null.
inline void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// What went wrong in a transfer or a file operation, as the layer that saw
// it reported it. Fill whichever code is known; the first that says
// something wins in this order: a quota refusal, errno, curl, HTTP status,
// Qt network error.
struct FailureCause {
    int curlCode = 0;                                        // libcurl's CURLcode, 0 = none
    QNetworkReply::NetworkError qtError = QNetworkReply::NoError;
    int httpStatus = 0;                                      // 0 = no status arrived
    int errnoValue = 0;                                      // 0 = none
    QString host;                                            // server named in the sentence
    QString subject;                                         // the file or resource concerned
    bool quotaRefused = false;                               // the service refused: its allowance is used up
};

// The one place where a failure becomes a short Chinese sentence a player
// understands ("无法连接 api.example：连接被拒绝", "磁盘空间不足" ...). The raw
// technical text (Qt's or libcurl's English) never goes into it: keep that
// for the log beside the sentence.
QString failureSentence(const FailureCause& cause);

// Shorthands for the common callers.
QString networkFailureText(QNetworkReply::NetworkError error, int httpStatus, const QString& host,
                           const QString& subject = QString());
QString curlFailureText(int curlCode, int httpStatus, const QString& host, const QString& subject = QString());
QString fileFailureText(int errnoValue, const QString& path);
// The reason alone ("磁盘空间不足", "没有权限访问该文件"), for a sentence that
// names the path and the operation itself: "无法删除 <path>：<reason>".
QString fileFailureReason(int errnoValue);
// A free service that refused because its allowance is used up (host may be
// empty when the caller names the service itself).
QString quotaFailureText(const QString& host = QString());
// A local socket that could not be bound or listen.
QString socketFailureText(QAbstractSocket::SocketError error);

// A file whose contents cannot be read as they should be (its parser gave
// up at a character, counted from 1): "配方文件已损坏（第 12 个字符处无法解析）".
// `what` names the file for the player ("配方文件").
QString damagedFileText(const QString& what, int position);

// Why the checked zip walk refused an archive, in the words every zip reader
// and the drop import give: "压缩包「a.zip」的条目数据相互重叠，疑似压缩炸弹，已拒绝".
// `entry` names the entry a local header fault was found at.
enum class ArchiveFault { BrokenDirectory, BadLocalHeader, Disagrees, Overlaps };
QString archiveFaultText(ArchiveFault fault, const QString& archiveName, const QString& entry);

// The sentence followed by the raw detail for the log: "<sentence>（<raw>）".
QString withDetail(const QString& sentence, const QString& raw);

} // namespace util
