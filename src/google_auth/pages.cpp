#include "src/google_auth/pages.hpp"

#include <string>

#include <fmt/format.h>

namespace zelv {

namespace {

struct PageLook {
    std::string_view title;
    std::string_view label;
    std::string_view heading;
    std::string_view paragraph;
    std::string_view accent_light;
    std::string_view accent_soft_light;
    std::string_view accent_dark;
    std::string_view accent_soft_dark;
    std::string_view icon_css;  // Page-specific style of the badge's icon.
    std::string_view icon_svg;
};

constexpr std::string_view close_hint = "Bu pencere birkaç saniye içinde otomatik olarak kapanmayı deneyecek.";

// The check mark draws itself; the tray icon stands still. The dash is the mark's
// path length, 14√2 ≈ 19.799, rounded up: a longer dash would spend part of the
// animation drawing nothing, a shorter one would show the mark's end at the start.
constexpr std::string_view check_mark_css =
    ".badge svg path {{ stroke-dasharray: 19.8; stroke-dashoffset: 19.8; animation: draw 520ms ease-out 220ms forwards; }}\n"
    "@keyframes draw {{ to {{ stroke-dashoffset: 0; }} }}\n";
constexpr std::string_view check_mark_svg =
    "<svg width=\"30\" height=\"30\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2.5\" "
    "stroke-linecap=\"round\" stroke-linejoin=\"round\" aria-hidden=\"true\"><path d=\"M5 12.5l4.5 4.5L19 7.5\"/></svg>";
constexpr std::string_view tray_icon_svg =
    "<svg width=\"30\" height=\"30\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
    "stroke-linecap=\"round\" stroke-linejoin=\"round\" aria-hidden=\"true\"><path d=\"M12 3v12\"/>"
    "<path d=\"M7 10l5 5 5-5\"/><path d=\"M4 15v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4\"/></svg>";

constexpr PageLook signed_in_look{
    .title = "Zorvanta — Giriş Başarılı",
    .label = "Giriş Başarılı",
    .heading = "Zorvanta'a giriş yapıldı",
    .paragraph = "Google hesabınızla kimliğiniz doğrulandı. Bu sekmeyi kapatıp Zorvanta uygulamasına dönebilirsiniz.",
    .accent_light = "#b8960c",
    .accent_soft_light = "rgba(184, 150, 12, 0.12)",
    .accent_dark = "#d4af37",
    .accent_soft_dark = "rgba(212, 175, 55, 0.16)",
    .icon_css = check_mark_css,
    .icon_svg = check_mark_svg,
};

constexpr PageLook drive_linked_look{
    .title = "Zorvanta — Google Drive Bağlandı",
    .label = "Bağlantı Tamamlandı",
    .heading = "Google Drive bağlandı",
    .paragraph = "Yedeklemeleriniz artık Google Drive hesabınıza kaydedilebilir. Bu sekmeyi kapatıp Zorvanta "
                 "uygulamasına dönebilirsiniz.",
    .accent_light = "#0f766e",
    .accent_soft_light = "rgba(15, 118, 110, 0.12)",
    .accent_dark = "#2dd4bf",
    .accent_soft_dark = "rgba(45, 212, 191, 0.16)",
    .icon_css = "",
    .icon_svg = tray_icon_svg,
};

// Written with "\n" here; the page goes out with CR LF.
constexpr std::string_view page_template = R"(<!DOCTYPE html>
<html lang="tr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<style>
:root {{
  --bg-start: #f7f8fa; --bg-end: #eef2f7;
  --card: #ffffff; --card-border: #e6e8ec;
  --title: #0f172a; --muted: #5b6573;
  --ring: rgba(15, 23, 42, 0.08);
  --accent: {accent_light}; --accent-soft: {accent_soft_light};
}}
@media (prefers-color-scheme: dark) {{
  :root {{
    --bg-start: #0b0c0e; --bg-end: #050506;
    --card: #141518; --card-border: #26282d;
    --title: #f5f6f8; --muted: #9aa1ad;
    --ring: rgba(0, 0, 0, 0.45);
    --accent: {accent_dark}; --accent-soft: {accent_soft_dark};
  }}
}}
* {{ box-sizing: border-box; }}
html, body {{ height: 100%; margin: 0; }}
body {{
  font-family: "Segoe UI", "Noto Sans", "Helvetica Neue", system-ui, sans-serif;
  display: flex; align-items: center; justify-content: center; padding: 24px;
  color: var(--title);
  background:
    radial-gradient(circle at top left, var(--accent-soft), transparent 55%),
    radial-gradient(circle at center, var(--bg-start), var(--bg-end));
}}
.card {{
  width: min(440px, 100%);
  border-radius: 20px;
  padding: 36px 32px;
  background: var(--card);
  border: 1px solid var(--card-border);
  box-shadow: 0 18px 50px var(--ring);
  text-align: center;
  animation: rise 360ms ease-out both;
}}
@keyframes rise {{ from {{ opacity: 0; transform: translateY(12px); }} to {{ opacity: 1; transform: translateY(0); }} }}
.badge {{
  width: 64px; height: 64px; margin: 0 auto 18px; border-radius: 50%;
  display: flex; align-items: center; justify-content: center;
  color: var(--accent); background: var(--accent-soft);
}}
{icon_css}.label {{
  display: inline-block; padding: 4px 10px; border-radius: 999px;
  font-size: 11px; font-weight: 700; letter-spacing: 0.06em; text-transform: uppercase;
  color: var(--accent); background: var(--accent-soft);
}}
h1 {{ font-size: 22px; font-weight: 700; margin: 14px 0 10px; }}
p {{ font-size: 14.5px; line-height: 1.6; color: var(--muted); margin: 0; }}
.hint {{ font-size: 12.5px; opacity: 0.85; margin-top: 16px; }}
</style>
</head>
<body>
<main class="card">
<div class="badge">{icon_svg}</div>
<span class="label">{label}</span>
<h1>{heading}</h1>
<p>{paragraph}</p>
<p class="hint">{hint}</p>
</main>
<script>
setTimeout(function () {{ try {{ window.close(); }} catch (e) {{}} }}, 2500);
</script>
</body>
</html>
)";

std::string render(const PageLook& look) {
    const std::string icon_css = fmt::format(fmt::runtime(look.icon_css));  // Its braces are doubled too.
    std::string page = fmt::format(
        page_template, fmt::arg("title", look.title), fmt::arg("accent_light", look.accent_light),
        fmt::arg("accent_soft_light", look.accent_soft_light), fmt::arg("accent_dark", look.accent_dark),
        fmt::arg("accent_soft_dark", look.accent_soft_dark), fmt::arg("icon_css", icon_css),
        fmt::arg("icon_svg", look.icon_svg), fmt::arg("label", look.label), fmt::arg("heading", look.heading),
        fmt::arg("paragraph", look.paragraph), fmt::arg("hint", close_hint));
    std::string crlf;
    crlf.reserve(page.size() + page.size() / 16);
    for (const char character : page) {
        if (character == '\n')
            crlf += '\r';
        crlf += character;
    }
    return crlf;
}

}  // namespace

std::string_view drive_linked_page() {
    static const std::string page = render(drive_linked_look);
    return page;
}

std::string_view signed_in_page() {
    static const std::string page = render(signed_in_look);
    return page;
}

}  // namespace zelv
