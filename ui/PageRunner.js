// Varnock's watch over the requests its statements make, in the page of the browser pane.
// Keeps its state in one non-enumerable property of the page's window, and has the page's
// own jQuery tell it of every request the current statement makes. Each statement is tagged
// with its line and try first; after it, a statement that made no request is reported with
// status -1. An answer is {line, attempt, status, statusText, finalUrl and requestedUrl when
// redirected, retryAfter}. Called with the run's number.
(function(run) {
var s = window.__varnock;
if (!s) {
    s = {run: run, l: -1, t: 0, seen: false, a: [], fl: -1, err: null, jq: null};
    s.b = function(l, t) {
        s.l = l;
        s.t = t;
        s.seen = false;
    };
    s.e = function(l, t) {
        if (!s.seen) s.a.push({line: l, attempt: t, status: -1});
        s.l = -1;
    };
    s.f = function(l, e) {
        s.l = -1;
        s.fl = l;
        try {
            s.err = String(e);
        } catch (_) {
            s.err = '';
        }
    };
    s.r = function() {
        var out = [s.fl, s.err, s.a];
        s.fl = -1;
        s.err = null;
        s.a = [];
        return out;
    };
    s.w = function(o, x) {
        var l = s.l, t = s.t, run = s.run;
        if (l < 0) return;
        s.l = -1;
        s.seen = true;
        var r = {x: null, u: null};
        var make = o.xhr;
        if (typeof make === 'function') {
            o.xhr = function() {
                var q = make.apply(this, arguments);
                try {
                    var open = q.open;
                    q.open = function(m, u) {
                        r.u = String(u);
                        return open.apply(q, arguments);
                    };
                } catch (_) {
                }
                r.x = q;
                return q;
            };
        }
        x.always(function() {
            var st = +x.status || 0, to = '', from = '', text = '', after = '';
            try {
                if (r.x && r.u !== null) {
                    var got = String(r.x.responseURL || ''), want;
                    try {
                        want = new URL(r.u, document.baseURI).href;
                    } catch (_) {
                        want = r.u;
                    }
                    // Without an answer: the browser may know why this request failed.
                    if (!st)
                        from = want;
                    else if (got && got.split('#')[0] !== want.split('#')[0]) {
                        to = got;
                        from = want;
                    }
                }
            } catch (_) {
            }
            try {
                text = String(x.statusText || '');
            } catch (_) {
            }
            try {
                if (st) after = String(x.getResponseHeader('Retry-After') || '');
            } catch (_) {
            }
            if (s.run === run)
                s.a.push({
                    line: l,
                    attempt: t,
                    status: st,
                    statusText: text,
                    finalUrl: to,
                    requestedUrl: from,
                    retryAfter: after
                });
        });
    };
    Object.defineProperty(window, '__varnock', {value: s});
}
if (s.run !== run) {
    // A new run: late answers of an earlier one must not count for its lines.
    s.run = run;
    s.l = -1;
    s.a = [];
    s.fl = -1;
    s.err = null;
}
var jq = typeof $ === 'undefined' ? undefined : $;
if (jq && jq !== s.jq && typeof jq.ajaxPrefilter === 'function') {
    s.jq = jq;
    jq.ajaxPrefilter(function(o, original, x) { s.w(o, x); });
}
})
