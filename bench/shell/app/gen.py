#!/usr/bin/python3
"""Generate the test "web app" into this directory: index.html, style.css, app.js.

app.js (~300 KB) looks like an eager bundle: ~750 small modules that are all
parsed, registered and executed at start-up, then a main module that builds a
list of 2,000 messages (about 14,000 DOM nodes), forces layout, sets
document.title = "(3) Inbox", posts a beacon to /ready and calls
new Notification(...) once. The beacon carries the page's clock at sending
("now"), the time its first script ran ("head", the first moment after the
document was committed) and its navigation timing, all in milliseconds since
the navigation started, so the harness can place them on its own clock.
Deterministic (fixed seed), so every run and every
peer gets byte-identical files."""
import os
import random

HERE = os.environ.get("BENCH_APP_OUT") or os.path.dirname(os.path.abspath(__file__))
TARGET = 300 * 1024
rnd = random.Random(20240601)
WORDS = ("deploy review merge ticket standup sprint build release hotfix branch "
         "meeting lunch coffee design plan client server cache token queue retry "
         "alert pager dashboard metric latency budget roadmap launch sync draft").split()


def ident(n):
    return "_" + "".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(n))


def module(i):
    s1 = " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(3, 8)))
    s2 = " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(3, 8)))
    a, b, c = ident(2), ident(2), ident(3)
    k = rnd.randint(3, 40)
    dep = rnd.randint(0, i - 1) if i > 0 else None
    req = f"var d=r({dep});" if dep is not None else "var d={v:1};"
    return (
        f"m[{i}]=function(e,x,r){{{req}var {a}=\"{s1}\",{b}=\"{s2}\";"
        f"function {c}(t){{var n=0;for(var j=0;j<{k};j++)n=(n*31+t.charCodeAt(j%t.length))|0;return n}}"
        f"x.id={i};x.name=\"{ident(8)}\";x.hash={c}({a}+{b});"
        f"x.fmt=function(o){{return o&&o.text?o.text.replace(/\\s+/g,\" \").trim():{a}}};"
        f"x.cls=function(v){{return v>{k}?\"{ident(5)}\":\"{ident(5)}\"}};"
        f"x.v=(d.v||0)+1}};\n"
    )


def main():
    head = ("(function(){'use strict';var m={},c={};"
            "function r(i){if(c[i])return c[i].x;var o=c[i]={x:{}};m[i](o,o.x,r);return o.x}\n")
    mods = []
    size = len(head)
    i = 0
    while size < TARGET - 3000:
        s = module(i)
        mods.append(s)
        size += len(s)
        i += 1
    n_mod = i
    tail = r"""
var NAMES=["Ana Ruiz","Ben Okafor","Chen Wei","Dana Kowalski","Eli Haddad","Fatima Noor","Gus Lindqvist","Hana Sato","Ivan Petrov","Jade Moreau","Kofi Mensah","Lena Vogel"];
var W="the build is green again can someone review my merge request before lunch standup moved to ten thirty please update the ticket with the latency numbers from yesterday release notes are in the shared doc deploy to staging finished without errors coffee anyone the dashboard shows a spike in queue depth retry budget exhausted on the payments service I will look after the meeting".split(" ");
var seed=42;function rnd(){seed=(seed*1103515245+12345)&0x7fffffff;return seed/0x7fffffff}
function pick(a){return a[Math.floor(rnd()*a.length)]}
function start(){
  var t0=performance.now(),acc=0;
  for(var i=0;i<NMOD;i++){var x=r(i);acc=(acc+x.hash+x.v)|0;x.cls(i%50);x.fmt({text:" a  b "})}
  var list=document.getElementById("list"),frag=document.createDocumentFragment();
  for(var k=0;k<2000;k++){
    var name=pick(NAMES),li=document.createElement("li");li.className="msg"+(k%7==0?" unread":"");
    var av=document.createElement("div");av.className="av";av.textContent=name.split(" ").map(function(p){return p[0]}).join("");
    av.style.background="hsl("+(NAMES.indexOf(name)*30)+",55%,55%)";
    var body=document.createElement("div");body.className="body";
    var hd=document.createElement("div");hd.className="hd";
    var nm=document.createElement("span");nm.className="name";nm.textContent=name;
    var tm=document.createElement("time");var mins=(k*7)%1440;tm.textContent=(mins/60|0)+":"+("0"+mins%60).slice(-2);
    hd.appendChild(nm);hd.appendChild(tm);
    var p=document.createElement("p");p.className="text";var n=5+Math.floor(rnd()*30),s=[];for(var j=0;j<n;j++)s.push(pick(W));
    p.textContent=r(k%NMOD).fmt({text:s.join(" ")});
    body.appendChild(hd);body.appendChild(p);li.appendChild(av);li.appendChild(body);frag.appendChild(li);
  }
  list.appendChild(frag);
  var h=document.body.offsetHeight;  /* force style + layout of the whole list */
  document.title="(3) Inbox";
  var ne=performance.getEntriesByType&&performance.getEntriesByType("navigation")[0],nav={};
  if(ne)["fetchStart","connectStart","secureConnectionStart","connectEnd","requestStart","responseStart","responseEnd"].forEach(function(k){if(ne[k])nav[k]=ne[k]});
  var info=JSON.stringify({now:performance.now(),build_ms:performance.now()-t0,nodes:document.getElementsByTagName("*").length,
    height:h,acc:acc,ua:navigator.userAgent,head:window.__benchHead,nav:nav});
  try{if(navigator.sendBeacon&&navigator.sendBeacon("/ready",info)){}else{var q=new XMLHttpRequest();q.open("POST","/ready");q.send(info)}}catch(e){}
  try{new Notification("New message",{body:"3 unread messages"})}catch(e){}
}
if(document.readyState==="loading")document.addEventListener("DOMContentLoaded",start);else start();
})();
""".replace("NMOD", str(n_mod))
    js = head + "".join(mods) + tail
    css = """*{box-sizing:border-box}
body{margin:0;font:14px/1.4 "DejaVu Sans",sans-serif;color:#1d1c1d;background:#fff;display:flex;height:100vh}
nav{width:240px;background:#3f0e40;color:#e8dfe8;padding:12px}
nav a{display:block;color:inherit;text-decoration:none;padding:4px 8px;border-radius:4px}
nav a.active{background:#1164a3;color:#fff}
main{flex:1;overflow-y:auto}
#list{list-style:none;margin:0;padding:0}
.msg{display:flex;gap:8px;padding:6px 16px}
.msg:hover{background:#f8f8f8}
.msg.unread .name{font-weight:bold}
.av{width:36px;height:36px;border-radius:6px;color:#fff;display:flex;align-items:center;justify-content:center;font-weight:bold;flex:none}
.hd{display:flex;gap:8px;align-items:baseline}
.hd time{color:#616061;font-size:12px}
.text{margin:2px 0 0}
"""
    html = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Loading</title>
<script>window.__benchHead=performance.now()</script>
<link rel="stylesheet" href="/style.css"></head>
<body><nav><a class="active" href="#">Inbox</a><a href="#">general</a><a href="#">random</a><a href="#">builds</a></nav>
<main><ul id="list"></ul></main>
<script src="/app.js"></script></body></html>
"""
    for name, text in (("app.js", js), ("style.css", css), ("index.html", html)):
        with open(os.path.join(HERE, name), "w") as f:
            f.write(text)
    print(f"app.js {len(js)} bytes, {n_mod} modules")


if __name__ == "__main__":
    main()
