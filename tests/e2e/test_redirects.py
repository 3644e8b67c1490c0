"""Server redirects of the main frame, as real services send them: every hop
is judged by the navigation policy, a refused hop shows nothing of its page
(none of its script runs), goes to the default handler when it can, and
leaves the window where it was; plaintext on the service is upgraded."""

import itertools

import pytest

from harness.pages import assert_nothing_else_opened, click_new_link
from harness.service import Page, simple_page

HOME = "https://murvo.app/"

# A page that, should it ever run in the window, tells the service so. The
# token is new for every test, so that a page of an earlier test (whose
# beacon the engine may send again) is not counted.
TELLTALE = ("<script>new Image().src = 'https://murvo.app/e2e/ran?token={token}&from=' "
            "+ encodeURIComponent(location.href);</script>")
_tokens = itertools.count(1)


def scripts_that_ran(service, token):
    return [r.query["from"][0] for r in service.requests(lambda r: r.path == "/e2e/ran")
            if r.query.get("token") == [str(token)]]


def wait_for_script_to_run(service, token):
    service.wait_for_request(lambda r: r.path == "/e2e/ran" and r.query.get("token") == [str(token)],
                             what="the shown page's script")


def redirect(status, location):
    return Page("", "text/plain", status, {"Location": location})


def telltale_page(title, token):
    return simple_page(title, f'<h1 id="page">{title}</h1>', TELLTALE.format(token=token))


@pytest.fixture
def token():
    return next(_tokens)


@pytest.fixture
def session(shared_murvo, service, token):
    service.route("*", "/", simple_page("home"))
    for host in ("murvo.app", "chat.murvo.app", "other.test", "evilmurvo.app", "files.murvo-fs.io"):
        for path in ("/landing", "/login", "/plain", "/b"):
            service.route(host, path, telltale_page(f"{host}{path}", token))
    shared_murvo.session.get(HOME)
    shared_murvo.session.wait_for_url(HOME)
    return shared_murvo.session


# (name, routes on murvo.app: path -> (status, Location), where the window ends up,
#  what the default handler receives, or None)
CASES = [
    ("same-origin-302", {"/go": (302, "https://murvo.app/login")}, "https://murvo.app/login", None),
    ("same-origin-301", {"/go": (301, "/login")}, "https://murvo.app/login", None),
    ("subdomain-303", {"/go": (303, "https://chat.murvo.app/landing")}, "https://chat.murvo.app/landing", None),
    ("storage-host-307", {"/go": (307, "https://files.murvo-fs.io/landing")}, "https://files.murvo-fs.io/landing",
     None),
    ("foreign-302", {"/go": (302, "https://other.test/landing?q=1")}, HOME, "https://other.test/landing?q=1"),
    ("foreign-301", {"/go": (301, "https://other.test/landing")}, HOME, "https://other.test/landing"),
    ("foreign-303", {"/go": (303, "https://other.test/landing")}, HOME, "https://other.test/landing"),
    ("foreign-307", {"/go": (307, "https://other.test/landing")}, HOME, "https://other.test/landing"),
    ("foreign-308", {"/go": (308, "https://other.test/landing")}, HOME, "https://other.test/landing"),
    ("lookalike", {"/go": (302, "https://evilmurvo.app/landing")}, HOME, "https://evilmurvo.app/landing"),
    ("storage-path", {"/go": (302, "https://murvo.app/storage/files/report.pdf")}, HOME,
     "https://murvo.app/storage/files/report.pdf"),
    ("mailto", {"/go": (302, "mailto:someone@example.com?subject=Hi")}, HOME, "mailto:someone@example.com?subject=Hi"),
    ("plaintext-service", {"/go": (302, "http://murvo.app/plain")}, "https://murvo.app/plain", None),
    ("plaintext-subdomain", {"/go": (302, "http://chat.murvo.app/plain?x=1")}, "https://chat.murvo.app/plain?x=1",
     None),
    ("chain-allowed", {"/go": (302, "/hop1"), "/hop1": (307, "https://chat.murvo.app/hop2"),
                       "/hop2": (301, "https://murvo.app/b")}, "https://murvo.app/b", None),
    # A refused hop in the middle ends the chain there: the later allowed
    # hop is not shown either.
    ("chain-through-foreign", {"/go": (302, "/hop1"), "/hop1": (302, "https://other.test/hop2")}, HOME,
     "https://other.test/hop2"),
    ("chain-to-foreign", {"/go": (302, "https://chat.murvo.app/hop1"), "/hop1": (302, "https://other.test/landing")},
     HOME, "https://other.test/landing"),
]


@pytest.mark.parametrize("routes, ends_at, handed_over", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_redirect_hops_are_judged(session, desktop, service, shared_murvo, token, routes, ends_at, handed_over):
    for path, (status, location) in routes.items():
        # Chains hop across hosts, so every host answers the chain's paths.
        for host in ("murvo.app", "chat.murvo.app"):
            service.route(host, path, redirect(status, location))
    click_new_link(session, "https://murvo.app/go")
    if handed_over:
        entry = desktop.opened_urls.wait_for(what=f"{handed_over} at the default handler")
        assert entry["argv"] == [handed_over]
        desktop.opened_urls.mark()
    else:
        session.wait_for_url(ends_at)
        session.wait_for_element("#page")
        wait_for_script_to_run(service, token)
    assert_nothing_else_opened(session, desktop)
    assert shared_murvo.running()
    assert session.url() == ends_at
    # Only pages the window may show ever ran their script in it.
    assert scripts_that_ran(service, token) == ([ends_at] if ends_at != HOME else [])
    if ends_at == HOME:
        assert session.execute("return document.title") == "home"
    if handed_over and handed_over.startswith("https://other.test/"):
        # The foreign page itself was never fetched with the user's session
        # in the window: its document did not load there.
        assert session.execute("return location.href") == HOME


def test_a_redirect_loop_ends_without_harm(session, desktop, service, shared_murvo):
    service.route("murvo.app", "/loop", redirect(302, "/loop"))
    probes = service.request_count()
    click_new_link(session, "https://murvo.app/loop")
    # WebKit gives up after its own limit of hops; in place of its error
    # page the window goes back to the start page, which opens the service.
    service.wait_for_request(lambda r: r.path == "/manifest.webmanifest" and "shell" in r.query, after=probes,
                             timeout=20, what="the start page's probe after the redirect loop")
    session.wait_for_url(HOME, timeout=20)
    assert len(service.requests(lambda r: r.path == "/loop")) > 10
    assert shared_murvo.running()
    # The window still works, and so does the policy.
    session.get("https://murvo.app/login")
    session.wait_for_element("#page")
    assert_nothing_else_opened(session, desktop)


def test_plaintext_links_to_the_service_are_upgraded(session, desktop, service, token):
    click_new_link(session, "http://murvo.app/plain")
    session.wait_for_url("https://murvo.app/plain")
    session.wait_for_element("#page")
    wait_for_script_to_run(service, token)
    # Local hosts keep plain http.
    click_new_link(session, "http://localhost/")
    session.wait_for_url("http://localhost/")
    assert_nothing_else_opened(session, desktop)
    assert scripts_that_ran(service, token) == ["https://murvo.app/plain"]


@pytest.mark.parametrize("with_override", [True, False], ids=["rehearsal", "no-override"])
def test_a_redirect_to_the_rehearsal_host(make_desktop, service, murvo_binary, launch, with_override):
    service.route("*", "/", simple_page("home"))
    service.route("rehearsal.test", "/landing", telltale_page("rehearsal", 0))
    service.route("murvo.app", "/go", redirect(302, "https://rehearsal.test/landing"))
    own = make_desktop()
    env = {"MURVO_SHELL_URL": "https://rehearsal.test/" if with_override else None}
    program = launch(own, [murvo_binary], env=env, webdriver=True)
    session = program.session
    start = "https://rehearsal.test/" if with_override else HOME
    session.wait_for_url(start, timeout=30)
    click_new_link(session, "https://murvo.app/go")
    if with_override:
        session.wait_for_url("https://rehearsal.test/landing")
    else:
        entry = own.opened_urls.wait_for(what="the rehearsal URL at the default handler")
        assert entry["argv"] == ["https://rehearsal.test/landing"]
        own.opened_urls.mark()
        assert session.url() == HOME
    assert_nothing_else_opened(session, own)
    assert program.running()
