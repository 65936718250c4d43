#include "app_page.h"

#include "page_scheme.h"

namespace corvane::app::desktop {

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    return url.scheme() == QLatin1String(kPageScheme) && url.host() == QLatin1String(kPageHost);
}

}  // namespace corvane::app::desktop
