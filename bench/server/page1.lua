-- wrk script: the client's page-1 listing of supply posts by urgency, the
-- multipart body as the client sends it (no closing delimiter).
local B = "640lqnjorpapefkrfhja29uecnvw651c43jdcobvqzrx1og"
local key = os.getenv("TEVRIN_ACCESS_KEY") or "5A3F9C2E7B1D4068"
local fields = { { "authkey", key }, { "t", "1" }, { "type", "1" }, { "api", "1" }, { "order", "2" },
                 { "name", "" }, { "page", "1" } }
local body = "--" .. B .. "\r\n"
for _, f in ipairs(fields) do
  body = body .. 'Content-Disposition: form-data; name="' .. f[1] .. '"\r\n\r\n' .. f[2] .. "\r\n--" .. B .. "\r\n"
end
local req = wrk.format("POST", "/AjaxServices/DuzuVavGetInformation.ashx",
  { ["Host"] = "127.0.0.1", ["Content-Type"] = "multipart/form-data; boundary=" .. B }, body)
request = function() return req end
