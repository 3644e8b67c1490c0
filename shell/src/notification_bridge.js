// Gives the service's pages native desktop notifications: window.Notification
// becomes MurvoNotification, which forwards each notification to the shell's
// notification service through the script bridge. The build replaces the
// domain token below, and the shell runs this text at the start of every
// top-level document, right after it has set the two page globals.
(function () {
  "use strict";

  var SERVICE_DOMAIN = "@MURVO_SERVICE_DOMAIN@";

  // The host must be the domain itself or end with "." + domain, so that a
  // look-alike such as "evil" + domain never counts as the service. The
  // domain is escaped because its dots must match only dots.
  var serviceHost = new RegExp(
    "(^|\\.)" + SERVICE_DOMAIN.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") + "$");
  var shellHost = typeof window.__MURVO_SHELL_HOST === "string" ? window.__MURVO_SHELL_HOST : "";
  var host = location.hostname;
  var onService = serviceHost.test(host);
  var onShellHost = shellHost !== "" && host === shellHost;
  if (location.protocol !== "https:" || !(onService || onShellHost)) {
    return;
  }

  // The flag goes up before the bridge is looked at, so that a document
  // without a bridge is not tried again by a second copy of this script.
  if (window.__murvoShell) {
    return;
  }
  window.__murvoShell = true;

  var bridge = window.__murvoBridge;
  if (!bridge || typeof bridge.invoke !== "function") {
    return;
  }

  // Every call answers with a promise, even when invoke throws at once, so
  // that each caller handles a refusal in one place and nothing reaches the
  // page as an exception.
  function call(command, args) {
    return new Promise(function (resolve) {
      resolve(bridge.invoke(command, args || {}));
    });
  }

  var permission = "default";
  call("notification.is_permission_granted").then(function (granted) {
    permission = granted === true ? "granted" : granted === false ? "denied" : "default";
  }, function () {
    // An unanswered query leaves the page with "default", which only makes
    // it ask again through requestPermission.
  });

  class MurvoNotification {
    constructor(title, options) {
      if (!options) {
        options = {};
      }
      this.title = title ? String(title) : "Murvo";
      this.body = options.body ? String(options.body) : "";
      this.tag = options.tag ? options.tag : "";
      this.onclick = null;
      this.onclose = null;
      this.onerror = null;
      this.onshow = null;

      // The cached permission is deliberately not consulted: the service
      // decides, and a refusal arrives as onerror.
      var notification = this;
      call("notification.notify", {
        options: { title: notification.title, body: notification.body }
      }).then(function () {
        if (typeof notification.onshow === "function") {
          notification.onshow();
        }
      }, function () {
        if (typeof notification.onerror === "function") {
          notification.onerror();
        }
      });
    }

    close() {}

    addEventListener() {}

    removeEventListener() {}

    static get permission() {
      return permission;
    }

    static requestPermission(callback) {
      return call("notification.request_permission").then(function (answer) {
        permission = answer === "granted" || answer === "denied" ? answer : "default";
      }, function () {
        // A failed request leaves the state as it was.
      }).then(function () {
        var state = permission;
        if (typeof callback === "function") {
          // The promise must resolve even when the page's callback throws;
          // the error is still reported to the page, as an uncaught one.
          try {
            callback(state);
          } catch (error) {
            setTimeout(function () { throw error; });
          }
        }
        return state;
      });
    }
  }

  try {
    Object.defineProperty(window, "Notification", {
      value: MurvoNotification,
      configurable: true,
      writable: true
    });
  } catch (error) {
    try {
      window.Notification = MurvoNotification;
    } catch (ignored) {
      // A page that froze the property keeps its own constructor.
    }
  }
})();
