-- wrk script: the listing as the client asks for it (multipart body with no
-- closing delimiter), cycling through both categories, both orders, a name
-- filter on every fifth request and pages 1 to 5.
local B = "640lqnjorpapefkrfhja29uecnvw651c43jdcobvqzrx1og"
local key = os.getenv("TEVRIN_ACCESS_KEY") or "5A3F9C2E7B1D4068"
local bodies = {}
local names = { "", "", "", "", "当归" }
for i = 0, 59 do
  local t = (i % 3 == 0) and "0" or "1"
  local fields = { { "authkey", key }, { "t", t }, { "type", t }, { "order", (i % 2 == 1) and "1" or "2" },
                   { "name", names[i % 5 + 1] }, { "page", tostring(1 + i % 5) } }
  local b = "--" .. B .. "\r\n"
  for _, f in ipairs(fields) do
    b = b .. 'Content-Disposition: form-data; name="' .. f[1] .. '"\r\n\r\n' .. f[2] .. "\r\n--" .. B .. "\r\n"
  end
  bodies[#bodies + 1] = b
end
local n = 0
request = function()
  n = n + 1
  return wrk.format("POST", "/AjaxServices/DuzuVavGetInformation.ashx",
    { ["Host"] = "127.0.0.1", ["Content-Type"] = "multipart/form-data; boundary=" .. B }, bodies[n % #bodies + 1])
end
