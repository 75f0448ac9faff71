/*
 * Records a screen region by running an external encoder program as a child process. The static
 * helpers choose the encoder, the region and the command line; start then launches the program,
 * which is to write to a partial file. When it ends, onFinished renames that file to the final
 * path or deletes it, so a failed run leaves no half-written file under the final name.
 */
#include "devtools/ScreenRecorder.h"

#include <QFile>
#include <QProcess>

namespace devmode {

ScreenRecorder::ScreenRecorder(QObject* parent)
    : QObject(parent)
{
}

ScreenRecorder::~ScreenRecorder()
{
    // Nobody listens any more, but the file must still end whole.
    blockSignals(true);
    // The process's signals still reach this object, so onFinished renames the file during this
    // wait.
    stopWhole();
}

QString ScreenRecorder::encoderFromList(const QByteArray& listing)
{
    if (listing.contains("libx264"))
        return QStringLiteral("libx264");
    if (listing.contains("libopenh264"))
        return QStringLiteral("libopenh264");
    return QStringLiteral("mpeg4");
}

QString ScreenRecorder::probeEncoder(const QString& program)
{
    QProcess probe;
    probe.start(program, {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
    // False also when the program didn't start; libx264 is then the assumed answer.
    if (!probe.waitForFinished(kProbeTimeoutMs)) {
        probe.kill();
        probe.waitForFinished(1000);
        return QStringLiteral("libx264");
    }
    return encoderFromList(probe.readAllStandardOutput());
}

QRect ScreenRecorder::captureRegion(const QRect& frame, const QRect& screen)
{
    QRect region = frame.intersected(screen);
    if (region.isEmpty())
        return {};
    // The yuv420p format needs even sizes: 801 x 601 becomes 800 x 600, and a region 1 pixel wide
    // becomes empty.
    region.setWidth(region.width() & ~1);
    region.setHeight(region.height() & ~1);
    return region.isEmpty() ? QRect() : region;
}

QStringList ScreenRecorder::arguments(const QString& display, const QRect& region, int seconds, const QString& encoder,
                                      const QString& output)
{
    // Options before -i describe the input, those after it the output, so the order matters.
    // Display :0 with a region at 100, 50 gives ":0+100,50".
    return {QStringLiteral("-f"),
            QStringLiteral("x11grab"),
            QStringLiteral("-draw_mouse"),
            QStringLiteral("1"),
            QStringLiteral("-framerate"),
            QStringLiteral("30"),
            QStringLiteral("-video_size"),
            QStringLiteral("%1x%2").arg(region.width()).arg(region.height()),
            QStringLiteral("-i"),
            QStringLiteral("%1+%2,%3").arg(display).arg(region.x()).arg(region.y()),
            QStringLiteral("-t"),
            QString::number(seconds),
            QStringLiteral("-c:v"),
            encoder,
            QStringLiteral("-b:v"),
            QStringLiteral("4M"),
            QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p"),
            QStringLiteral("-movflags"),
            QStringLiteral("+faststart"),
            QStringLiteral("-y"),
            output};
}

// Turns clip.mp4 into clip.part.mp4; the ending stays .mp4, as the program takes the container
// from it.
QString ScreenRecorder::partialPath(const QString& finalPath)
{
    QString base = finalPath;
    if (base.endsWith(QLatin1String(".mp4")))
        base.chop(4);
    return base + QStringLiteral(".part.mp4");
}

// The arguments must name partialPath(finalPath) as output, since onFinished looks for the
// recording there.
void ScreenRecorder::start(const QString& program, const QStringList& arguments, const QString& finalPath)
{
    m_finalPath = finalPath;
    auto* process = new QProcess(this);
    m_process = process;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // A failed start brings no finished signal, so it is handled here; a crash does bring one
        // and is handled below.
        if (error != QProcess::FailedToStart || m_process != process)
            return;
        m_ended = true;
        process->deleteLater();
        emit failedToStart();
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process](int exitCode, QProcess::ExitStatus status) {
                if (m_process != process)
                    return;
                process->deleteLater();
                onFinished(status == QProcess::NormalExit ? exitCode : -1);
            });
    process->start(QIODevice::ReadWrite);
}

void ScreenRecorder::onFinished(int exitCode)
{
    m_ended = true;
    const QString partial = partialPath(m_finalPath);
    m_ok = false;
    if (exitCode == 0 && QFile::exists(partial)) {
        // Rename doesn't overwrite, so an older recording has to go first.
        QFile::remove(m_finalPath);
        m_ok = QFile::rename(partial, m_finalPath);
    }
    if (!m_ok)
        QFile::remove(partial);
    emit finished(m_ok, m_finalPath);
}

void ScreenRecorder::stopWhole()
{
    QProcess* process = m_process;
    if (!process || process->state() == QProcess::NotRunning)
        return;
    // The q asks for a regular end, which lets the program complete the file. After a kill the
    // exit isn't normal, so onFinished gets -1 and deletes the partial file.
    process->write("q");
    process->closeWriteChannel();
    if (!process->waitForFinished(kFinishGraceMs)) {
        process->kill();
        process->waitForFinished(1000);
    }
}

bool ScreenRecorder::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

} // namespace devmode
