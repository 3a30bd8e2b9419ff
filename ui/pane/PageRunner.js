// Varnock's watch over the requests its statements make, in the page of the browser pane.
// Keeps its state in one non-enumerable property of the page's window, and has the page's
// own jQuery tell it of every request the current statement makes. Each statement is begun
// with its line and try; after it, a statement that made no request is reported with status
// -1. take() hands over {failedLine, error, answers}; an answer is {line, attempt, status,
// statusText, finalUrl and requestedUrl when redirected, retryAfter, and what its body looks
// like: type, login, json, keys, no, says}. cancel(keep) cancels the requests still
// outstanding but the first `keep`. Called with the run's number.
(function(run) {
var s = window.__varnock;
if (!s) {
    s = {
        run: run,
        line: -1,  // the statement running, -1 between statements
        attempt: 0,
        seen: false,  // whether it made a request
        answers: [],
        failedLine: -1,
        error: null,
        jq: null,
        outstanding: new Map()  // request -> {jq, line, attempt}
    };
    // What an answer's body looks like; only its start is read, as a huge one would cost.
    s.lookOf = function(x, st) {
        var out = {type: '', login: false, json: false, keys: '', no: false, says: ''};
        if (!st) return out;
        try {
            out.type = String(x.getResponseHeader('Content-Type') || '')
                           .split(';')[0]
                           .trim()
                           .toLowerCase();
        } catch (_) {
        }
        var body = '';
        try {
            body = typeof x.responseText === 'string' ? x.responseText.slice(0, 65536) : '';
        } catch (_) {
        }
        var html = out.type.indexOf('html') >= 0 || /^\s*</.test(body);
        if (html) out.login = /<input\b[^>]*\btype\s*=\s*["']?password\b/i.test(body);
        var o = x.responseJSON;
        if (o === undefined && (out.type.indexOf('json') >= 0 || /^\s*\{/.test(body))) {
            try {
                o = JSON.parse(body);
            } catch (_) {
            }
        }
        if (o && typeof o === 'object' && !Array.isArray(o)) {
            out.json = true;
            try {
                out.keys = Object.keys(o).sort().join(',');
                var e = o.error;
                var failed = e !== undefined && e !== null && e !== false && e !== '';
                out.no = o.success === false || o.ok === false || failed;
                var words = failed ? e : o.message;
                if (out.no && words !== undefined && words !== null)
                    out.says =
                        (typeof words === 'string' ? words : JSON.stringify(words)).slice(0, 200);
            } catch (_) {
            }
        }
        return out;
    };
    // Cancels the outstanding requests but the `keep` sent first. Any of them may have gone
    // out already: the browser hands a request to a connection the moment one frees, and
    // which did cannot be seen from the page.
    s.cancel = function(keep, onTheWay) {
        var out = [], all = [];
        s.outstanding.forEach(function(v, r) { all.push([v, r]); });
        var cancel = function(k) {
            var v = all[k][0], r = all[k][1];
            out.push({line: v.line, attempt: v.attempt});
            r.cancelled = true;
            s.outstanding.delete(r);
            try {
                v.jq.abort();
            } catch (_) {
            }
        };
        // The browser gives each connection that frees to the oldest request still waiting:
        // those go first, and those on their way, whose cancel frees a connection, last. When
        // some are kept, they are the ones on their way.
        var waiting = keep > 0 ? keep : Math.min(onTheWay, all.length);
        for (var k = waiting; k < all.length; ++k) cancel(k);
        for (var k = keep; k < waiting; ++k) cancel(k);
        return out;
    };
    s.begin = function(line, attempt) {
        s.line = line;
        s.attempt = attempt;
        s.seen = false;
    };
    s.end = function(line, attempt) {
        if (!s.seen) s.answers.push({line: line, attempt: attempt, status: -1});
        s.line = -1;
    };
    s.fail = function(line, e) {
        s.line = -1;
        s.failedLine = line;
        try {
            s.error = String(e);
        } catch (_) {
            s.error = '';
        }
    };
    s.take = function() {
        var out = {failedLine: s.failedLine, error: s.error, answers: s.answers};
        s.failedLine = -1;
        s.error = null;
        s.answers = [];
        return out;
    };
    // Called by jQuery for each request, before it is sent.
    s.watch = function(o, x) {
        var l = s.line, t = s.attempt, run = s.run;
        if (l < 0) return;
        s.line = -1;
        s.seen = true;
        var r = {xhr: null, url: null, cancelled: false};
        s.outstanding.set(r, {jq: x, line: l, attempt: t});
        var make = o.xhr;
        if (typeof make === 'function') {
            o.xhr = function() {
                var q = make.apply(this, arguments);
                try {
                    var open = q.open;
                    q.open = function(m, u) {
                        r.url = String(u);
                        return open.apply(q, arguments);
                    };
                } catch (_) {
                }
                r.xhr = q;
                return q;
            };
        }
        x.always(function() {
            s.outstanding.delete(r);
            if (r.cancelled) return;
            var st = +x.status || 0, to = '', from = '', text = '', after = '';
            try {
                if (r.xhr && r.url !== null) {
                    var got = String(r.xhr.responseURL || ''), want;
                    try {
                        want = new URL(r.url, document.baseURI).href;
                    } catch (_) {
                        want = r.url;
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
            var look = s.lookOf(x, st);
            if (s.run === run)
                s.answers.push({
                    line: l,
                    attempt: t,
                    status: st,
                    statusText: text,
                    finalUrl: to,
                    requestedUrl: from,
                    retryAfter: after,
                    type: look.type,
                    login: look.login,
                    json: look.json,
                    keys: look.keys,
                    no: look.no,
                    says: look.says
                });
        });
    };
    Object.defineProperty(window, '__varnock', {value: s});
}
if (s.run !== run) {
    // A new run: late answers of an earlier one must not count for its lines.
    s.run = run;
    s.line = -1;
    s.answers = [];
    s.failedLine = -1;
    s.error = null;
}
var jq = typeof $ === 'undefined' ? undefined : $;
if (jq && jq !== s.jq && typeof jq.ajaxPrefilter === 'function') {
    s.jq = jq;
    jq.ajaxPrefilter(function(o, original, x) { s.watch(o, x); });
}
})
