# Checks varnock.manifest is well-formed and declares what Windows reads from it, each element in
# the namespace Windows looks it up in (a right value in the wrong namespace is silently ignored).
# -DMANIFEST=... -DVERSION=a.b.c.d
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")
require_program(xmllint xmllint libxml2-utils)

run(ignored "${xmllint}" --noout "${MANIFEST}")

set(asm1 "urn:schemas-microsoft-com:asm.v1")
set(asm3 "urn:schemas-microsoft-com:asm.v3")
set(compat "urn:schemas-microsoft-com:compatibility.v1")
set(ws2005 "http://schemas.microsoft.com/SMI/2005/WindowsSettings")
set(ws2016 "http://schemas.microsoft.com/SMI/2016/WindowsSettings")

# XPath step for element name in namespace ns.
function(step out name ns)
    set(${out} "*[local-name()='${name}' and namespace-uri()='${ns}']" PARENT_SCOPE)
endfunction()

function(xpath out expr)
    run(value "${xmllint}" --xpath "${expr}" "${MANIFEST}")
    string(STRIP "${value}" value)
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(expect_xpath expr expected what)
    xpath(value "${expr}")
    expect_equal("${value}" "${expected}" "${what}")
endfunction()

step(assembly assembly "${asm1}")
step(identity assemblyIdentity "${asm1}")
expect_xpath("string(/${assembly}/@manifestVersion)" "1.0" "assembly manifestVersion")
expect_xpath("string(/${assembly}/${identity}/@version)" "${VERSION}"
    "application assemblyIdentity version (keep it equal to the project version)")

# Common controls v6.
step(dependency dependency "${asm1}")
step(dependent dependentAssembly "${asm1}")
set(cc "/${assembly}/${dependency}/${dependent}/${identity}[@name='Microsoft.Windows.Common-Controls']")
expect_xpath("count(${cc})" "1" "Common-Controls dependency")
foreach(pair
        "type|win32" "version|6.0.0.0" "processorArchitecture|*"
        "publicKeyToken|6595b64144ccf1df" "language|*")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 attr)
    list(GET pair 1 value)
    expect_xpath("string(${cc}/@${attr})" "${value}" "Common-Controls ${attr}")
endforeach()

# UAC: run with the caller's rights.
step(trust trustInfo "${asm3}")
step(security security "${asm3}")
step(privileges requestedPrivileges "${asm3}")
step(level requestedExecutionLevel "${asm3}")
set(rel "/${assembly}/${trust}/${security}/${privileges}/${level}")
expect_xpath("count(${rel})" "1" "requestedExecutionLevel")
expect_xpath("string(${rel}/@level)" "asInvoker" "requestedExecutionLevel level")
expect_xpath("string(${rel}/@uiAccess)" "false" "requestedExecutionLevel uiAccess")

# Supported OS: Vista, 7, 8, 8.1, 10.
step(compatibility compatibility "${compat}")
step(capp application "${compat}")
step(os supportedOS "${compat}")
foreach(pair
        "Windows Vista|{e2011457-1546-43c5-a5fe-008deee3d3f0}"
        "Windows 7|{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"
        "Windows 8|{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"
        "Windows 8.1|{1f676c76-80e1-4239-95bb-83d0f6d0da78}"
        "Windows 10|{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 id)
    expect_xpath("count(/${assembly}/${compatibility}/${capp}/${os}[@Id='${id}'])" "1"
        "supportedOS ${name}")
endforeach()

# Per-monitor DPI awareness.
step(app application "${asm3}")
step(settings windowsSettings "${asm3}")
set(ws "/${assembly}/${app}/${settings}")
step(dpi_aware dpiAware "${ws2005}")
step(dpi_awareness dpiAwareness "${ws2016}")
xpath(aware "string(${ws}/${dpi_aware})")
string(TOLOWER "${aware}" aware)
expect_equal("${aware}" "true/pm" "dpiAware (2005 namespace)")
expect_xpath("string(${ws}/${dpi_awareness})" "PerMonitorV2" "dpiAwareness (2016 namespace)")
