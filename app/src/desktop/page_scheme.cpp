#include "page_scheme.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace corvane::app::desktop {

QString page_url() {
    return QStringLiteral("%1://%2/index.html")
        .arg(QLatin1String(kPageScheme), QLatin1String(kPageHost));
}

void register_page_scheme() {
    QWebEngineUrlScheme scheme(kPageScheme);
    // Host syntax gives the page a real origin (corvane://app), which is what 'self' in the policy
    // matches; Secure makes it a secure context. The scheme is local so that ordinary web pages may
    // not load from it. (The page loads its files by markup only: this web engine offers the fetch
    // API to no custom scheme.)
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QByteArray with_policy(const QByteArray& html, const QByteArray& policy) {
    QByteArray meta = QByteArrayLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"");
    // Escaped for a double-quoted attribute; the policy's apostrophes stay as they are.
    for (const char c : policy) {
        if (c == '&') {
            meta += "&amp;";
        } else if (c == '"') {
            meta += "&quot;";
        } else if (c == '<') {
            meta += "&lt;";
        } else {
            meta += c;
        }
    }
    meta += QByteArrayLiteral("\">");

    // The first <head> start tag; "<header" and the like are other elements.
    const QByteArray lower = html.toLower();
    qsizetype at = 0;
    for (qsizetype from = 0; (from = lower.indexOf("<head", from)) >= 0; from += 5) {
        const qsizetype next = from + 5;
        const char c = next < lower.size() ? lower.at(next) : '\0';
        if (c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            const qsizetype close = lower.indexOf('>', next);
            at = close >= 0 ? close + 1 : 0;
            break;
        }
    }
    QByteArray out = html;
    out.insert(at, meta);
    return out;
}

PageSchemeHandler::PageSchemeHandler(EmbeddedFiles files, QByteArray policy, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), files_(std::move(files)), policy_(std::move(policy)) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (url.host() != QLatin1String(kPageHost)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const auto it = files_.find(url.path());
    if (it == files_.end()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const EmbeddedFile& file = it->second;
    // The job takes no ownership of the device; parenting it to the job frees it with the job.
    auto* body = new QBuffer(job);
    body->setData(file.mime.startsWith("text/html") ? with_policy(file.bytes, policy_)
                                                    : file.bytes);
    body->open(QIODevice::ReadOnly);
    job->reply(file.mime, body);
}

void PageRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (info.requestUrl().scheme() != QLatin1String(kPageScheme)) info.block(true);
}

}  // namespace corvane::app::desktop
