// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/mosquitto.h"

#include "tests/support/peerprocess.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

namespace {
using peer::dieWithParent;

// Runs a tool to its end, for at most 20 s. A tool that cannot start, crashes, times out or
// returns a nonzero code gives false, with the command line and its merged output in error. The
// pointer may be null, and on success the text is left as it was.
bool run(const QString& program, const QStringList& args, QString* error) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = program + " " + args.join(QLatin1Char(' ')) + ": " + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}
} // namespace

// One process object serves every start(), so its settings are made once here. Merged channels put
// the broker's error output into the same stream as its normal output.
MosquittoBroker::MosquittoBroker() {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    dieWithParent(m_process);
}

MosquittoBroker::~MosquittoBroker() {
    kill();
}

// Looks at the path as it stands, without searching PATH, and does not run the program.
bool MosquittoBroker::installed() {
    return QFileInfo(QString::fromLatin1(kProgram)).isExecutable();
}

// Takes effect in the broker at the next start(), which writes the password file.
// clientArguments() uses the new values at once, so a change while the broker runs needs a restart
// before the two agree. An empty user means anonymous access.
void MosquittoBroker::setUser(const QString& user, const QString& password) {
    m_user = user;
    m_password = password;
}

// Only the paths are kept, so the files must still exist when start() runs the broker. With an
// empty certFile the listener speaks plain MQTT.
void MosquittoBroker::setTls(const QString& certFile, const QString& keyFile) {
    m_cert = certFile;
    m_key = keyFile;
}

// From the next start() on, clients must show a certificate signed by this CA. It belongs with
// setTls(), as a certificate is asked for within the TLS handshake. clientArguments() does not add
// one.
void MosquittoBroker::requireCertificate(const QString& caFile) {
    m_clientCa = caFile;
}

// A process that is still starting counts as running too.
bool MosquittoBroker::running() const {
    return m_process.state() != QProcess::NotRunning;
}

// Call it after start(), which settles the port. The address is given as a number, matching both
// the listener and the IP entry that makeTestCertificates() puts into the server certificate.
QStringList MosquittoBroker::clientArguments(const QString& caFile) const {
    QStringList a{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                  QString::number(m_port)};
    if (!m_user.isEmpty())
        a << QStringLiteral("-u") << m_user << QStringLiteral("-P") << m_password;
    if (!caFile.isEmpty())
        a << QStringLiteral("--cafile") << caFile;
    return a;
}

// Ends an earlier broker first, so a second call is a restart with the present settings. The
// password file has to be ready before the launch because the configuration names it. On false,
// m_error holds the reason.
bool MosquittoBroker::start() {
    kill();
    if (!installed()) {
        m_error = QStringLiteral("mosquitto is not installed (it is on scripts/packages.txt)");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    if (!m_user.isEmpty()) {
        // Made anew at each start, so only the present user is in it and one from an earlier
        // setUser() cannot log in.
        const QString file = m_dir.filePath(QStringLiteral("passwords"));
        QFile::remove(file);
        if (!run(QStringLiteral("mosquitto_passwd"),
                 {QStringLiteral("-b"), QStringLiteral("-c"), file, m_user, m_password}, &m_error))
            return false;
    }
    // Writes the configuration and returns the arguments that point to it. It reads m_port when it
    // is called, not when it is defined, so the file carries the port chosen by then. An empty
    // optional reports failure, with the reason in error.
    const auto arguments = [this](QString& error) -> std::optional<QStringList> {
        // The listener is bound to loopback only. Without persistence the broker saves nothing to
        // disk, so retained messages and sessions do not outlive a restart.
        QString config = QStringLiteral("listener %1 127.0.0.1\npersistence false\n").arg(m_port);
        // Started as root, mosquitto would change to its own user, who cannot read the test's
        // private folder.
        if (::geteuid() == 0)
            config += QStringLiteral("user root\n");
        // Written out in both cases, because the default for anonymous clients differs between
        // mosquitto versions.
        if (m_user.isEmpty())
            config += QStringLiteral("allow_anonymous true\n");
        else
            config += QStringLiteral("allow_anonymous false\npassword_file %1\n")
                          .arg(m_dir.filePath(QStringLiteral("passwords")));
        if (!m_cert.isEmpty())
            config += QStringLiteral("certfile %1\nkeyfile %2\n").arg(m_cert, m_key);
        if (!m_clientCa.isEmpty())
            config += QStringLiteral("cafile %1\nrequire_certificate true\n").arg(m_clientCa);
        const QString file = m_dir.filePath(QStringLiteral("mosquitto.conf"));
        QFile f(file);
        // Truncate matters on a restart: a shorter configuration would otherwise keep the tail of
        // the longer one before it.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error = QStringLiteral("cannot write ") + file;
            return std::nullopt;
        }
        f.write(config.toUtf8());
        // Closing flushes the text to disk before the broker is launched to read it.
        f.close();
        return QStringList{QStringLiteral("-c"), file};
    };
    return peer::startListening(m_process, QString::fromLatin1(kProgram), QStringLiteral("mosquitto"), m_port,
                                kStartTimeoutMs, arguments, m_error);
}

// Asks the broker to end by itself (SIGTERM on Unix) and kills it if it is still there after 3 s.
// kill() skips that chance, which suits a test of a broker that vanishes.
void MosquittoBroker::stop() {
    if (!running())
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000))
        kill();
}

void MosquittoBroker::kill() {
    peer::kill(m_process);
}

MqttSubscriber::~MqttSubscriber() {
    stop();
}

// Drops everything from an earlier run, so lines() and the counts start from zero. The -v option
// prints each message as topic, space, payload, the form that payloads() and waitFor() rely on.
bool MqttSubscriber::start(const MosquittoBroker& broker, const QString& filter, const QString& caFile) {
    stop();
    m_lines.clear();
    m_buffer.clear();
    dieWithParent(m_process);
    m_process.start(QStringLiteral("mosquitto_sub"),
                    broker.clientArguments(caFile) + QStringList{
                                                         QStringLiteral("-v"),
                                                         QStringLiteral("-q"),
                                                         QStringLiteral("1"),
                                                         QStringLiteral("-t"),
                                                         filter,
                                                     });
    if (!m_process.waitForStarted(5000))
        return false;
    // Subscribed once the broker lists the client; a short wait is enough on loopback and is
    // bounded.
    QThread::msleep(150);
    // A client that has already quit, for example because the broker refused it, gives false here.
    return m_process.state() == QProcess::Running;
}

void MqttSubscriber::stop() {
    peer::kill(m_process);
}

// Returns all complete lines since start(), not just the new ones. The zero wait lets QProcess
// take in output without an event loop. An unfinished line stays in m_buffer: "a/b 1\na/b" yields
// "a/b 1" and keeps "a/b". Decoding whole lines also keeps a UTF-8 character that was split
// between two reads intact.
QStringList MqttSubscriber::lines() {
    m_process.waitForReadyRead(0);
    m_buffer += m_process.readAllStandardOutput();
    for (qsizetype nl; (nl = m_buffer.indexOf('\n')) >= 0;) {
        m_lines << QString::fromUtf8(m_buffer.left(nl));
        m_buffer.remove(0, nl + 1);
    }
    return m_lines;
}

// Compares with the whole printed line, topic included, or with its beginning when prefix is set.
// Lines that came before the call count as well. The deadline is tested after the look, so a
// timeout of 0 still checks once.
bool MqttSubscriber::waitFor(const QString& line, int timeoutMs, bool prefix) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (const QString& l : lines())
            if (prefix ? l.startsWith(line) : l == line)
                return true;
        if (deadline.hasExpired())
            return false;
        m_process.waitForReadyRead(20);
    }
}

// Waits for at least count messages on the topic since start(), not for count new ones; more than
// that is also a success.
bool MqttSubscriber::waitForCount(const QString& topic, qsizetype count, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (payloads(topic).size() < count) {
        if (deadline.hasExpired())
            return false;
        m_process.waitForReadyRead(20);
    }
    return true;
}

QStringList MqttSubscriber::payloads(const QString& topic) {
    QStringList out;
    // The space keeps topic "a/b" from matching "a/bc 1". For "a/b 21.5" the topic has 3
    // characters, so the payload begins at index 4: "21.5".
    for (const QString& l : lines())
        if (l.startsWith(topic + QLatin1Char(' ')))
            out << l.mid(topic.size() + 1);
    return out;
}

// Uses a client of its own, so a running MqttSubscriber is not disturbed. Each entry is topic,
// space, payload. A client that fails gives an empty list, the same as a broker with nothing
// retained.
QStringList retainedMessages(const MosquittoBroker& broker, const QString& filter, const QString& caFile) {
    QProcess p;
    dieWithParent(p);
    // --retained-only ends at the first message that is not retained; -W ends it after 1 s.
    p.start(QStringLiteral("mosquitto_sub"),
            broker.clientArguments(caFile) +
                QStringList{QStringLiteral("-v"), QStringLiteral("--retained-only"), QStringLiteral("-W"),
                            QStringLiteral("1"), QStringLiteral("-t"), filter});
    p.waitForFinished(5000);
    QStringList out;
    // The output ends in a newline, so the split leaves an empty last piece, which is dropped.
    for (const QByteArray& l : p.readAllStandardOutput().split('\n'))
        if (!l.isEmpty())
            out << QString::fromUtf8(l);
    return out;
}

// Makes a CA and a server and a client certificate signed by it, in a folder that must exist. The
// keys are unencrypted, so no tool stops to ask for a passphrase.
bool makeTestCertificates(const QString& folder, QString* error) {
    const QString openssl = QStringLiteral("openssl");
    auto path = [&](const char* name) { return folder + QLatin1Char('/') + QLatin1String(name); };
    // EC keys: made in milliseconds, where RSA would take a noticeable part of a second.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile ext(path("san.ext"));
    // A failure here leaves error as it was; only the openssl steps fill it.
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    // The names a client checks against the address it dialled. They come from a file because
    // openssl x509 does not take them over from the request by default.
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    ext.close();
    // The order counts: the CA comes first because it signs the others, and each request is made
    // before it is signed. The chain stops at the first failure, whose output is in error.
    return run(openssl,
               QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                   QStringList{QStringLiteral("-keyout"), path("ca.key"), QStringLiteral("-out"),
                               path("ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=vt36 test CA")},
               error) &&
           run(openssl,
               QStringList{QStringLiteral("req")} + ec +
                   QStringList{QStringLiteral("-keyout"), path("server.key"), QStringLiteral("-out"),
                               path("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
               error) &&
           run(openssl,
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path("server.csr"),
                QStringLiteral("-CA"), path("ca.crt"), QStringLiteral("-CAkey"), path("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), path("server.crt"),
                QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), path("san.ext")},
               error) &&
           run(openssl,
               QStringList{QStringLiteral("req")} + ec +
                   QStringList{QStringLiteral("-keyout"), path("client.key"), QStringLiteral("-out"),
                               path("client.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=line1")},
               error) &&
           run(openssl,
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path("client.csr"),
                QStringLiteral("-CA"), path("ca.crt"), QStringLiteral("-CAkey"), path("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), path("client.crt"),
                QStringLiteral("-days"), QStringLiteral("2")},
               error);
}

// Needs makeTestCertificates() to have run in the same folder: it uses that CA, server.csr and
// san.ext. Each certificate has one reason to be refused and is otherwise in order. The first four
// are made from server.csr and so go with server.key; self.crt has its own key.
bool makeRefusedCertificates(const QString& folder, QString* error) {
    auto path = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
    // A short write counts as failure. The files written with it set up openssl ca: an empty
    // database, a first serial number, and unique_subject = no, without which the second
    // certificate for the same subject would be refused.
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(path(name));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
    };
    // openssl ca, for the dates that openssl x509 cannot set.
    if (!write(QStringLiteral("index.txt"), {}) || !write(QStringLiteral("serial"), "1000\n") ||
        !write(QStringLiteral("ca.cnf"),
               "[ca]\ndefault_ca = d\n[d]\ndatabase = " + path("index.txt").toUtf8() +
                   "\nnew_certs_dir = " + folder.toUtf8() + "\nserial = " + path("serial").toUtf8() +
                   "\ndefault_md = sha256\npolicy = p\nunique_subject = no\n"
                   "[p]\ncommonName = supplied\n") ||
        !write(QStringLiteral("wrongname.ext"), "subjectAltName=DNS:elsewhere.example\n"))
        return false;
    const QString openssl = QStringLiteral("openssl");
    // Signs server.csr with the CA whose .crt and .key files begin with the given name. Both CAs
    // share one database and serial file, and -batch keeps openssl from asking for confirmation.
    auto signedBy = [&](const QString& ca, const QString& out, const QString& start, const QString& end,
                        const QString& ext) {
        return run(openssl,
                   {QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"),
                    QStringLiteral("-config"), path(QStringLiteral("ca.cnf")), QStringLiteral("-cert"),
                    path(ca + QStringLiteral(".crt")), QStringLiteral("-keyfile"),
                    path(ca + QStringLiteral(".key")), QStringLiteral("-in"),
                    path(QStringLiteral("server.csr")), QStringLiteral("-out"), path(out),
                    QStringLiteral("-startdate"), start, QStringLiteral("-enddate"), end,
                    QStringLiteral("-extfile"), path(ext)},
                   error);
    };
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Two one-day spans fixed far on either side of the present, so one is over and the other has
    // not begun whenever the tests run.
    const QString past = QStringLiteral("20200101000000Z"), later = QStringLiteral("20200102000000Z");
    const QString soon = QStringLiteral("20990101000000Z"), far = QStringLiteral("20990102000000Z");
    // Starting a day back keeps a small clock difference from making the certificate look not yet
    // valid. The time is taken in UTC because the quoted Z is just literal text in the format.
    const QString now =
        QDateTime::currentDateTimeUtc().addDays(-1).toString(QStringLiteral("yyyyMMddHHmmss'Z'"));
    const QString inTwoDays =
        QDateTime::currentDateTimeUtc().addDays(2).toString(QStringLiteral("yyyyMMddHHmmss'Z'"));
    // The other CA has to be made before it can sign stranger.crt. That certificate has a good
    // name and dates, so only its unknown issuer speaks against it.
    return signedBy(QStringLiteral("ca"), QStringLiteral("expired.crt"), past, later,
                    QStringLiteral("san.ext")) &&
           signedBy(QStringLiteral("ca"), QStringLiteral("future.crt"), soon, far,
                    QStringLiteral("san.ext")) &&
           signedBy(QStringLiteral("ca"), QStringLiteral("wrongname.crt"), now, inTwoDays,
                    QStringLiteral("wrongname.ext")) &&
           run(openssl,
               QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                   QStringList{QStringLiteral("-keyout"), path(QStringLiteral("other.key")),
                               QStringLiteral("-out"), path(QStringLiteral("other.crt")),
                               QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                               QStringLiteral("/CN=another CA")},
               error) &&
           signedBy(QStringLiteral("other"), QStringLiteral("stranger.crt"), now, inTwoDays,
                    QStringLiteral("san.ext")) &&
           run(openssl,
               QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                   QStringList{QStringLiteral("-keyout"), path(QStringLiteral("self.key")),
                               QStringLiteral("-out"), path(QStringLiteral("self.crt")),
                               QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                               QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                               QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")},
               error);
}
